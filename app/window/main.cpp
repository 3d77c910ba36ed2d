// The process entry. The program reads no command-line arguments and no environment variables of its
// own; of those that GTK and WebKit read, the shell honours WebKit's switch to force compositing.
#include "app/src/platform/heap.h"
#include "app/src/shell/run.h"

namespace vesmar {

void main() {
    vesmar_app::platform::keep_heap_slack();
    vesmar_app::run();
}

} // namespace vesmar

int main() {
    vesmar::main();
}
