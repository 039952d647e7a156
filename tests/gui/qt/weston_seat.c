/* A keyboard and a pointer for a headless weston, loaded with --modules.
 *
 * Weston's headless backend has no seat, so no window there ever gets the
 * keyboard: nothing is activated, no focus reaches a control, and Qt's
 * Wayland input method dereferences the missing seat on the first key event.
 * A desktop always has one; this gives the test compositor one as well, and
 * the desktop shell then activates each new window as it would on a desktop.
 */
#include <libweston/libweston.h>

/* Exported by libweston for its backends, but not declared in its headers. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* name);
void weston_seat_init_pointer(struct weston_seat* seat);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void weston_seat_release(struct weston_seat* seat);

static struct weston_seat seat;
static struct wl_listener compositor_destroyed;

static void release_seat(struct wl_listener* listener, void* data) {
    (void)listener;
    (void)data;
    weston_seat_release(&seat);
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    weston_seat_init(&seat, compositor, "default");
    weston_seat_init_pointer(&seat);
    /* The compositor's own keymap (the default layout, as with no config). */
    if (weston_seat_init_keyboard(&seat, NULL) < 0) return -1;
    weston_compositor_add_destroy_listener_once(compositor, &compositor_destroyed, release_seat);
    return 0;
}
