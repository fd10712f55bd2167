// Describes the stand-in headers as the host compiler sees them, as a header of static_asserts
// against the real Win32 names (see check_real_headers.cpp, compiled for Windows):
//   describe_standins OUTPUT_HEADER
// Built and run on the build machine (x86-64 Linux, where the stand-ins live) with the list of
// names that list_standin_names.awk found in the stand-in headers.
//
// What each kind of name is compared by:
//   constants   their value (resource names by their number);
//   types       integer or pointer, signedness, width, and what a pointer points to (records and
//               handle tags by name, function types by their signature); an integer as wide as a
//               pointer here must be pointer-sized there, any other its exact width on both;
//   records     size, alignment, each member's offset, size and type;
//   functions   their whole type, calling convention included.
// What is pointer-sized in the stand-ins is compared with 64-bit Windows, whose pointers have the
// host's width; the records that keep the 32-bit platform's layout are compared with 32-bit
// Windows; everything else with both.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "standin_headers.h"  // the stand-ins, with WINAPI marked (generated)
#include "standin_table.h"

namespace {

// Which Windows build a statement applies to.
enum class Arch { both, win64, win32 };

struct Statement {
    Arch arch;
    std::string condition;
    std::string message;
};

std::vector<Statement> statements;
std::vector<std::string> problems;  // faults of the table or the stand-ins found here

// Escapes text for a string literal.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void require(Arch arch, std::string condition, std::string message) {
    statements.push_back({arch, std::move(condition), std::move(message)});
}

// A number for a message: decimal, and hexadecimal as well where that is how flags are read.
std::string number(long long value) {
    std::string text = std::to_string(value);
    if (value >= 10) {
        char hex[24];
        std::snprintf(hex, sizeof hex, " (0x%llX)", static_cast<unsigned long long>(value));
        text += hex;
    }
    return text;
}

std::string bytes(size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// A number as a literal of the type that every Windows constant converts to without change.
std::string literal(long long value) {
    return "(" + std::to_string(value) + "LL)";
}

// The name of a class as the compiler spells it.
template <class T>
std::string className() {
    std::string_view pretty = __PRETTY_FUNCTION__;  // "... className() [with T = NAME; ...]"
    auto start = pretty.find("T = ") + 4;
    auto end = pretty.find_first_of(";]", start);
    return std::string(pretty.substr(start, end - start));
}

template <class T>
struct IsSlot32 : std::false_type {};
template <class Handle>
struct IsSlot32<Slot32<Handle>> : std::true_type {
    using type = Handle;
};

// The signature text of a function type of the table, or null.
template <class T>
const char* signatureOf() {
    const char* text = nullptr;
#define VE_LOOK_UP(name, ...) \
    if (std::is_same_v<T, __VA_ARGS__>) text = #__VA_ARGS__;
    VE_FUNCTION_TYPES(VE_LOOK_UP)
#undef VE_LOOK_UP
    return text;
}

// Requires of `expr`, a type in the Windows build, what the stand-ins' T is. `label` names it in
// the messages.
template <class T>
void describeType(const std::string& label, const std::string& expr, Arch arch) {
    auto says = [&](const std::string& what) { return label + ": " + what + " in the stand-ins"; };
    if constexpr (IsSlot32<T>::value) {
        // A 32-bit field that holds a handle: the handle's type.
        describeType<typename IsSlot32<T>::type>(label, expr, arch);
    } else if constexpr (std::is_same_v<T, NullSlot32>) {
        require(arch, "std::is_pointer_v<" + expr + ">", says("a pointer"));
    } else if constexpr (std::is_same_v<T, char>) {
        require(arch, "std::is_same_v<" + expr + ", char>", says("char"));
    } else if constexpr (std::is_integral_v<T>) {
        const bool isSigned = std::is_signed_v<T>;
        require(arch,
                "std::is_integral_v<" + expr + "> && std::is_signed_v<" + expr +
                    "> == " + (isSigned ? "true" : "false"),
                says(isSigned ? "a signed integer" : "an unsigned integer"));
        if (sizeof(T) == sizeof(void*)) {
            require(arch, "sizeof(" + expr + ") == sizeof(void*)", says("pointer-sized"));
        } else {
            require(arch, "sizeof(" + expr + ") == " + std::to_string(sizeof(T)),
                    says(bytes(sizeof(T))));
        }
    } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        const char* signature = signatureOf<T>();
        if (signature == nullptr) {
            problems.push_back(label + ": a function type that VE_FUNCTION_TYPES lacks");
            return;
        }
        require(arch, "std::is_same_v<" + expr + ", " + signature + ">",
                says(std::string("the type ") + signature));
    } else if constexpr (std::is_pointer_v<T>) {
        using Target = std::remove_pointer_t<T>;
        require(arch, "std::is_pointer_v<" + expr + ">", says("a pointer"));
        const bool isConst = std::is_const_v<Target>;
        require(arch,
                "std::is_const_v<std::remove_pointer_t<" + expr +
                    ">> == " + (isConst ? "true" : "false"),
                says(isConst ? "a pointer to const" : "a pointer to non-const"));
        describeType<std::remove_cv_t<Target>>(
            label + "'s target", "std::remove_cv_t<std::remove_pointer_t<" + expr + ">>", arch);
    } else if constexpr (std::is_void_v<T>) {
        require(arch, "std::is_void_v<" + expr + ">", says("void"));
    } else if constexpr (std::is_array_v<T>) {
        require(arch, "std::extent_v<" + expr + "> == " + std::to_string(std::extent_v<T>),
                says(std::to_string(std::extent_v<T>) + " elements"));
        describeType<std::remove_extent_t<T>>(label + "'s element",
                                              "std::remove_extent_t<" + expr + ">", arch);
    } else if constexpr (std::is_class_v<T>) {
        // A record by its name; a handle's tag, which only a pointer names, as a struct.
        const std::string name = className<T>();
        const bool complete = requires {
            sizeof(T);
        };
        require(arch, "std::is_same_v<" + expr + ", " + (complete ? "" : "struct ") + name + ">",
                says((complete ? "" : "struct ") + name));
    } else {
        static_assert(!sizeof(T), "a kind of type the comparison does not know");
    }
}

// ---- Constants ---------------------------------------------------------------------------------

struct ResourceName {
    std::string name;
    uintptr_t number;
};
std::vector<ResourceName> resourceNames;
int constantCount = 0;

template <class T>
void constant(const char* name, T value, Arch arch = Arch::both) {
    ++constantCount;
    if constexpr (std::is_pointer_v<T>) {
        // The only addresses among constants are resource names (MAKEINTRESOURCEA): the
        // resource's number is what they mean.
        describeType<T>(name, std::string("decltype(") + name + ")", arch);
        resourceNames.push_back({name, reinterpret_cast<uintptr_t>(value)});
    } else {
        static_assert(std::is_integral_v<T>, "a constant that is no integer");
        if constexpr (std::is_unsigned_v<T>) {
            if (value > static_cast<T>(std::numeric_limits<long long>::max())) {
                problems.push_back(std::string(name) + ": too large to compare");
                return;
            }
        }
        const long long v = static_cast<long long>(value);
        require(arch, std::string("ve_standin_check::value(") + name + ") == " + literal(v),
                std::string(name) + ": " + number(v) + " in the stand-ins");
    }
}

// ---- Records -----------------------------------------------------------------------------------

enum class Layout { native, fixed32 };

struct Member {
    const char* name;
    size_t offset;
    size_t size;
    size_t alignment;
    bool pointerSized;  // holds something as wide as a pointer here
    void (*describe)(const std::string& label, const std::string& expr, Arch arch);
};

template <class T>
constexpr bool holdsPointerSized() {
    if constexpr (std::is_array_v<T>) {
        return holdsPointerSized<std::remove_extent_t<T>>();
    } else if constexpr (std::is_class_v<T>) {
        return alignof(T) == sizeof(void*);
    } else {
        return sizeof(T) == sizeof(void*);
    }
}

template <class T>
Member member(const char* name, size_t offset) {
    return {name, offset, sizeof(T), alignof(T), holdsPointerSized<T>(), &describeType<T>};
}

struct Record {
    const char* name;
    Layout layout;
    const char* versionSize;  // the constant naming the size of this version, or null
    size_t size;
    size_t alignment;
    std::vector<Member> members;
};

#define VE_PARENS ()
#define VE_EXPAND(...) VE_EXPAND3(VE_EXPAND3(VE_EXPAND3(VE_EXPAND3(__VA_ARGS__))))
#define VE_EXPAND3(...) VE_EXPAND2(VE_EXPAND2(VE_EXPAND2(VE_EXPAND2(__VA_ARGS__))))
#define VE_EXPAND2(...) VE_EXPAND1(VE_EXPAND1(VE_EXPAND1(VE_EXPAND1(__VA_ARGS__))))
#define VE_EXPAND1(...) __VA_ARGS__
#define VE_FOR_EACH_MEMBER(record, ...) \
    __VA_OPT__(VE_EXPAND(VE_FOR_EACH_MEMBER_HELPER(record, __VA_ARGS__)))
#define VE_FOR_EACH_MEMBER_HELPER(record, first, ...)                 \
    member<decltype(record::first)>(#first, offsetof(record, first)), \
        __VA_OPT__(VE_FOR_EACH_MEMBER_AGAIN VE_PARENS(record, __VA_ARGS__))
#define VE_FOR_EACH_MEMBER_AGAIN() VE_FOR_EACH_MEMBER_HELPER

const std::vector<Record>& records() {
#define VE_RECORD(name, layout, versionSize, ...)     \
    Record{#name,        Layout::layout, versionSize, \
           sizeof(name), alignof(name),  {VE_FOR_EACH_MEMBER(name, __VA_ARGS__)}},
    static const std::vector<Record> table = {VE_RECORDS(VE_RECORD)};
#undef VE_RECORD
    return table;
}

size_t alignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

int recordCount = 0;
int memberCount = 0;

void record(const char* name) {
    const Record* found = nullptr;
    for (const Record& r : records()) {
        if (std::string_view(r.name) == name) found = &r;
    }
    if (found == nullptr) {
        problems.push_back(std::string(name) + ": a record that VE_RECORDS lacks");
        return;
    }
    Record r = *found;
    ++recordCount;
    std::stable_sort(r.members.begin(), r.members.end(),
                     [](const Member& a, const Member& b) { return a.offset < b.offset; });

    // The table must list every member: by offset, they fill the record but for padding.
    size_t end = 0;
    bool pointerSized = false;
    for (const Member& m : r.members) {
        if (m.offset != alignUp(end, m.alignment)) {
            problems.push_back(std::string(name) + ": VE_RECORDS misses a member before " + m.name);
        }
        end = m.offset + m.size;
        pointerSized = pointerSized || m.pointerSized;
    }
    if (alignUp(end, r.alignment) != r.size) {
        problems.push_back(std::string(name) + ": VE_RECORDS misses its last members");
    }

    const Arch arch = r.layout == Layout::fixed32 ? Arch::win32
                      : pointerSized              ? Arch::win64
                                                  : Arch::both;
    const std::string n = name;
    if (r.versionSize != nullptr) {
        require(arch, std::string(r.versionSize) + " == " + std::to_string(r.size),
                n + ": this version is " + bytes(r.size) + " in the stand-ins");
    } else {
        require(arch, "sizeof(" + n + ") == " + std::to_string(r.size),
                n + ": " + bytes(r.size) + " in the stand-ins");
    }
    require(arch, "alignof(" + n + ") == " + std::to_string(r.alignment),
            n + ": aligned to " + std::to_string(r.alignment) + " in the stand-ins");
    for (size_t i = 0; i < r.members.size(); ++i) {
        const Member& m = r.members[i];
        ++memberCount;
        const std::string label = n + "::" + m.name;
        require(arch, "offsetof(" + n + ", " + m.name + ") == " + std::to_string(m.offset),
                label + ": at offset " + std::to_string(m.offset) + " in the stand-ins");
        // A later version may have grown the last member of an earlier one.
        const bool mayHaveGrown = r.versionSize != nullptr && i + 1 == r.members.size();
        if (mayHaveGrown) continue;
        require(arch, "sizeof(" + n + "::" + m.name + ") == " + std::to_string(m.size),
                label + ": " + bytes(m.size) + " in the stand-ins");
        m.describe(label, "decltype(" + n + "::" + m.name + ")", arch);
    }
}

// ---- Types and functions -----------------------------------------------------------------------

int typeCount = 0;

template <class T>
void type(const char* name) {
    ++typeCount;
    describeType<T>(name, name, Arch::both);
}

// The table's words must name the stand-ins' own types, calling convention included.
#define VE_SAME_AS_DECLARED(name, ...)                            \
    static_assert(std::is_same_v<decltype(&::name), __VA_ARGS__>, \
                  #name ": VE_FUNCTIONS differs from the stand-ins' declaration");
VE_FUNCTIONS(VE_SAME_AS_DECLARED)
#undef VE_SAME_AS_DECLARED
#define VE_SAME_AS_DECLARED(name, ...)               \
    static_assert(std::is_same_v<name, __VA_ARGS__>, \
                  #name ": VE_FUNCTION_TYPES differs from the stand-ins' type");
VE_FUNCTION_TYPES(VE_SAME_AS_DECLARED)
#undef VE_SAME_AS_DECLARED

int functionCount = 0;

// Every function of the table is compared; a function the stand-ins declare must be in it.
void function(const char* name) {
    bool listed = false;
#define VE_LOOK_UP(function, ...) listed = listed || std::string_view(#function) == name;
    VE_FUNCTIONS(VE_LOOK_UP)
#undef VE_LOOK_UP
    if (!listed) problems.push_back(std::string(name) + ": a function that VE_FUNCTIONS lacks");
}

void functions() {
#define VE_FUNCTION(name, ...)                                                      \
    ++functionCount;                                                                \
    require(Arch::both, "std::is_same_v<decltype(&::" #name "), " #__VA_ARGS__ ">", \
            #name ": declared as " #__VA_ARGS__ " in the stand-ins");
    VE_FUNCTIONS(VE_FUNCTION)
#undef VE_FUNCTION
}

void describeAll() {
#define VE_FOUND_CONSTANT(name) constant(#name, name);
#define VE_FOUND_TYPE(name) type<name>(#name);
#define VE_FOUND_RECORD(name) record(#name);
#define VE_FOUND_FUNCTION(name) function(#name);
#include "standin_names.inc"  // generated by list_standin_names.awk

#define VE_CONSTANT_32BIT(name) constant(#name, name, Arch::win32);
    VE_CONSTANTS_32BIT(VE_CONSTANT_32BIT)
#define VE_MACRO_SAMPLE(...) constant(#__VA_ARGS__, __VA_ARGS__);
    VE_MACRO_SAMPLES(VE_MACRO_SAMPLE)
    functions();
}

void write(std::ostream& out) {
    out << "// Generated by describe_standins from the stand-in headers; see "
           "check_real_headers.cpp.\n";
    out << "#pragma once\n";
    out << "#define VE_STANDIN_SUMMARY \"" << constantCount << " constants, " << typeCount
        << " types, " << recordCount << " records (" << memberCount << " members), "
        << functionCount << " functions\"\n";
    const struct {
        Arch arch;
        const char* open;
        const char* close;
    } sections[] = {
        {Arch::both, "\n// ---- Both Windows builds\n", ""},
        {Arch::win64,
         "\n// ---- 64-bit Windows, whose pointers are as wide as the host's\n"
         "#if defined(_WIN64)\n",
         "#endif\n"},
        {Arch::win32,
         "\n// ---- 32-bit Windows, whose layout the fixed32 records keep\n"
         "#if !defined(_WIN64)\n",
         "#endif\n"},
    };
    for (const auto& section : sections) {
        out << section.open;
        for (const Statement& s : statements) {
            if (s.arch == section.arch) {
                out << "static_assert(" << s.condition << ",\n              " << quoted(s.message)
                    << ");\n";
            }
        }
        out << section.close;
    }
    // Resource names: compared by number, MAKEINTRESOURCEA giving the number itself here (the
    // address it makes of it is no constant expression).
    out << "\n// ---- Resource names, by their number\n"
           "#pragma push_macro(\"MAKEINTRESOURCEA\")\n"
           "#undef MAKEINTRESOURCEA\n"
           "#define MAKEINTRESOURCEA(id) ((ULONG_PTR)((WORD)(id)))\n";
    for (const ResourceName& r : resourceNames) {
        out << "static_assert(ve_standin_check::value(" << r.name
            << ") == " << literal(static_cast<long long>(r.number)) << ",\n              "
            << quoted(r.name + ": resource " + std::to_string(r.number) + " in the stand-ins")
            << ");\n";
    }
    out << "#pragma pop_macro(\"MAKEINTRESOURCEA\")\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: describe_standins OUTPUT_HEADER\n";
        return 2;
    }
    describeAll();
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::cerr << "describe_standins: " << problem << "\n";
        return 1;
    }
    std::ofstream out(argv[1]);
    write(out);
    out.close();
    if (!out) {
        std::cerr << "describe_standins: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
