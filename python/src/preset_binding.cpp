// Presets for Python: the project's one preset format, read and written by the same code as the
// ve tool and the plugins' build (presets/preset_file.h), so a file means the same everywhere.

#include <pybind11/pybind11.h>

#include <string>

#include "library_facts.h"
#include "presets/preset_file.h"

namespace ve_python {
namespace {

// The preset library's lookup marks an unknown engine name with 0, which becomes a ValueError
// here.
uint32_t engineNamed(const std::string& name) {
    const uint32_t engine = ve::presets::engineFromName(name);
    if (engine == 0) {
        throw py::value_error("engine must be 'expander' or 'mono_to_stereo', not '" + name + "'");
    }
    return engine;
}

}  // namespace

void registerPresets(py::module_& module) {
    module.def(
        "read_preset",
        [](const std::string& path) {
            ve::presets::Preset preset;
            std::string error;
            // The preset library's own message is raised unchanged as a ValueError.
            if (!ve::presets::load(path, &preset, &error)) throw py::value_error(error);
            py::dict settings;
            for (const auto& [param, value] : preset.settings) {
                const ve_param_info& info = parameterInfo(param);
                // Whole-valued parameters become Python ints through long(), which drops any
                // fraction toward zero. The others pass through shortestDecimal before becoming
                // floats.
                settings[info.name] =
                    info.integer != 0 ? py::object(py::int_(long(value)))
                                      : py::object(py::float_(ve::presets::shortestDecimal(value)));
            }
            return py::make_tuple(preset.name, preset.description,
                                  ve::presets::engineName(preset.engine), settings);
        },
        py::arg("path"),
        "(name, description, engine, settings) of a preset file; ValueError "
        "naming the problem when the file is not a valid preset.");
    module.def(
        "write_preset",
        [](const std::string& path, const std::string& engine, const py::dict& settings,
           const std::string& name, const std::string& description) {
            ve::presets::Preset preset;
            preset.engine = engineNamed(engine);
            preset.name = name;
            preset.description = description;
            for (const auto& [key, value] : settings) {
                const std::string setting = py::str(key);
                // ve_param_find looks across all parameters, so this loop accepts any name the
                // library knows, whichever engine it belongs to.
                const int param = ve_param_find(setting.c_str());
                if (param < 0) throw py::value_error("unknown setting '" + setting + "'");
                preset.settings[param] = value.cast<float>();
            }
            // Checked by reading it back as any reader will, before anything is written.
            std::string error;
            ve::presets::Preset checked;
            if (!ve::presets::parse(ve::presets::format(preset), &checked, &error)) {
                throw py::value_error(error);
            }
            // Reached only after the formatted preset parsed back without error, so a preset that
            // fails that check never touches the file at `path`.
            if (!ve::presets::save(path, preset, &error)) throw py::value_error(error);
        },
        py::arg("path"), py::arg("engine"), py::arg("settings"), py::arg("name"),
        py::arg("description"), "Writes a preset file; ValueError when it would not be valid.");
}

}  // namespace ve_python
