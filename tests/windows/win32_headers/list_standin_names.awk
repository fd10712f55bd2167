# Lists the names that the stand-in headers define at global scope, read from the preprocessor's
# output of standin_headers.h with the definitions kept (g++ -E -dD):
#   awk -v platform=PLATFORM_DIR/ -v table=standin_table.h -v output=NAMES_FILE \
#       -f list_standin_names.awk PREPROCESSED
# and writes one line per name to NAMES_FILE for describe_standins.cpp:
#   VE_FOUND_CONSTANT(name)  an object-like macro
#   VE_FOUND_TYPE(name)      a type alias
#   VE_FOUND_RECORD(name)    a struct or class
#   VE_FOUND_FUNCTION(name)  a function
# Names in the table's VE_NOT_COMPARED and VE_CONSTANTS_32BIT lists are left out; a listed name
# that the stand-ins no longer define fails the run, so that the lists cannot go stale.

function found(kind, name) {
    present[name] = 1
    if (name in listed || (kind SUBSEP name) in seen) return
    seen[kind, name] = 1
    print "VE_FOUND_" kind "(" name ")" > output
}

BEGIN {
    not_a_function = "^(using|struct|class|template|namespace|extern|typedef|static_assert|enum)" \
        "[^A-Za-z0-9_]"
    while ((getline line < table) > 0) {
        if (line ~ /^#define VE_(NOT_COMPARED|CONSTANTS_32BIT)\(X\)/) in_list = 1
        if (in_list && match(line, /X\([A-Za-z_][A-Za-z0-9_]*/)) {
            name = substr(line, RSTART + 2, RLENGTH - 2)
            listed[name] = 1
        }
        if (line !~ /\\$/) in_list = 0
    }
    close(table)
    if (length(listed) == 0) {
        print "list_standin_names: no VE_NOT_COMPARED list in " table > "/dev/stderr"
        exit 1
    }
}

# Line markers tell which file the lines that follow come from.
/^# [0-9]+ "/ {
    file = $3
    gsub(/"/, "", file)
    standin = index(file, platform) == 1
    next
}
!standin { next }

/^#define [A-Za-z_][A-Za-z0-9_]*([ \t]|$)/ {
    found("CONSTANT", $2)
    next
}
/^#/ { next }

{
    # Only what stands at global scope: outside namespaces, records and function bodies. The
    # braces of extern "C" blocks do not count.
    if (depth == 0) {
        if ($0 ~ /^using [A-Za-z_][A-Za-z0-9_]* =/) {
            found("TYPE", $2)
        } else if ($0 ~ /^(struct|class) [^;]*\{/) {
            head = $0
            gsub(/\[\[[^]]*\]\]|__attribute__\(\(.*\)\)/, "", head)  # attributes
            sub(/[ \t]*(final[ \t]*)?(:[^{]*)?\{.*$/, "", head)
            n = split(head, words, /[ \t]+/)
            found("RECORD", words[n])
        }
        # A declaration starts at the line's start (its continuation lines are indented); the
        # name is the word before its first parenthesis, once attributes are set aside.
        if ($0 ~ /^[A-Za-z_]/ && $0 !~ not_a_function) {
            declaration = $0
            gsub(/__attribute__\(\([^()]*(\([^()]*\)[^()]*)*\)\)/, "", declaration)
            if (match(declaration, /^[^(=;{]*[A-Za-z_][A-Za-z0-9_]*\(/)) {
                declared = substr(declaration, 1, RLENGTH - 1)
                sub(/^.*[^A-Za-z0-9_]/, "", declared)
                found("FUNCTION", declared)
            }
        }
    }
    extern_c = $0 ~ /^extern "C" \{/
    for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (c == "{") {
            kind_of[++open] = extern_c ? "extern" : "scope"
            if (!extern_c) depth++
            extern_c = 0
        } else if (c == "}" && open > 0) {
            if (kind_of[open--] == "scope") depth--
        }
    }
}

END {
    for (name in listed) {
        if (!(name in present)) {
            print "list_standin_names: " name " is listed in " table \
                " but the stand-ins no longer define it" > "/dev/stderr"
            stale = 1
        }
    }
    if (stale) exit 1
}
