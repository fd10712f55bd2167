/*
 * Reads the constructor arguments the engines share, checks that backend and table are Python str,
 * and builds the ve_config through makeConfig.
 */
#include "engine_options.h"

#include "library_facts.h"
#include "python_values.h"

namespace ve_python {

std::string textArgument(py::handle value, const std::string& what) {
    if (!py::isinstance<py::str>(value)) {
        throw py::type_error(what + " must be text, got " + reprOf(value));
    }
    return value.cast<std::string>();
}

EngineOptions readEngineOptions(py::handle rate, py::handle backend, py::handle table,
                                py::handle maxDelay, py::handle smoothing) {
    EngineOptions options;
    // backend is checked before the other arguments, so a non-text backend is the error reported
    // first.
    options.backend = textArgument(backend, "backend");
    options.config =
        makeConfig(rate, options.backend, textArgument(table, "table"), maxDelay, smoothing);
    return options;
}

}  // namespace ve_python
