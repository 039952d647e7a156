#pragma once
#include "controllers/form2_controller.h"
