// ve live's settings from outside: live.json as a user may have edited (or a crash may have cut)
// it, and KEY=VALUE lines as they come from a shell or the bus. Neither may crash, and whatever
// is accepted must be written back and read again as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/live/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    ve::live::StoredState state;
    std::string error;
    if (ve::live::parseState(text, &state, &error)) {
        ve::live::StoredState again;
        if (!ve::live::parseState(ve::live::formatState(state), &again, &error)) std::abort();
        if (again.settings.values() != state.settings.values() || again.preset != state.preset ||
            again.devices.size() != state.devices.size())
            std::abort();
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }

    std::vector<std::string> assignments;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        assignments.push_back(text.substr(start, end - start));
    assignments.push_back(text.substr(start));
    ve::live::Settings settings;
    const ve::live::Settings before = settings;
    std::vector<std::string> changed;
    if (!settings.assign(assignments, &changed, &error)) {
        if (settings.values() != before.values() || !changed.empty()) std::abort();  // all or none
    }
    return 0;
}
