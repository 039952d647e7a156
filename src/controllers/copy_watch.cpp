/*
 * Each turn passes a batch of records and output to the controller before reporting the tool's
 * end.
 */
#include "controllers/copy_watch.h"

bool CopyWatch::Turn(double now) {
    if (controller_.Ended()) return true;
    ToolFeed::Batch batch = feed_.Take();
    controller_.Arrived(batch.records, batch.output);
    if (batch.ended) {
        controller_.ToolEnded(*batch.ended, now);
        return true;
    }
    controller_.Tick(now);
    return false;
}
