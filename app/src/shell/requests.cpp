/*
 * Handles the two requests on the UI thread. A file action runs before the handler returns and its
 * result shows as a tray balloon; a custom request opens the tool's settings window.
 */
#include "shell/requests.hpp"

#include <fmt/format.h>

#include "custom/window/custom_window.hpp"
#include "shell/file_actions.hpp"
#include "shell/log.hpp"
#include "shell/tray.hpp"

namespace tamrik::app {

void on_file_action(HWND window, FileActionRequest request) {
    on_file_action(window, std::move(request), show_balloon);
}

// There are three outcomes: an error is logged and shown as an error balloon, a present message is
// shown as an info balloon, and an empty result shows nothing. The `show` parameter lets a caller
// use something other than show_balloon.
void on_file_action(HWND window, FileActionRequest request, const ShowBalloon& show) {
    log(fmt::format("file action {} on {} item(s)", log_form(request.action),
                    request.files.size()));
    auto outcome = run_file_action(window, request.action, request.files);
    if (!outcome) {
        std::string error = outcome.error().full();
        log(fmt::format("file action failed: {}", error));
        show(window, "Couldn't finish", error, true);
    } else if (*outcome) {
        show(window, (*outcome)->title, (*outcome)->text, false);
    }
}

void on_open_custom(HWND, CustomRequest request) { open_custom_window(std::move(request)); }

}  // namespace tamrik::app
