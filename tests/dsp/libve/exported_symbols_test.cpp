// libve's export list is its interface: exactly the ve_* functions of the header, each in the
// named version node, nothing of the legacy library and no C++ internals.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) output += line;
    pclose(pipe);
    return output;
}

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty()) out.insert(line);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The functions the public header declares, read from the header itself.
std::set<std::string> declaredFunctions() {
    std::ifstream header(VE_HEADER_PATH);
    const std::string text((std::istreambuf_iterator<char>(header)),
                           std::istreambuf_iterator<char>());
    const std::regex declaration(R"(VE_API[^;(]*?\b(ve_[a-z0-9_]+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        names.insert("T " + (*it)[1].str() + "@@VE_1.0");
    }
    return names;
}

TEST(LibveExports, ExactlyTheHeaderFunctionsInTheirVersionNode) {
    std::set<std::string> exported =
        lines(run("nm -D --defined-only --with-symbol-versions '" VE_LIBRARY_PATH
                  "' | awk '{print $2 \" \" $3}'"));
    exported.erase("A VE_1.0");  // the version node itself
    const std::set<std::string> expected = declaredFunctions();
    ASSERT_GE(expected.size(), 38u);
    EXPECT_EQ(exported, expected);
}

TEST(LibveExports, VersionedSoname) {
    const std::string dynamic = run("objdump -p '" VE_LIBRARY_PATH "' | grep SONAME");
    EXPECT_NE(dynamic.find("libve.so.1"), std::string::npos) << dynamic;
}

}  // namespace
