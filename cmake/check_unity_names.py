#!/usr/bin/env python3
"""Finds file-scope names that two sources of one target both define.

    check_unity_names.py <target> <list file>

The list file names the target's sources, one a line. A unity build compiles a few sources of a
target as one file, so a name that two of them define at file scope either stops the build
(two constants, two types, two functions of one signature) or, worse, quietly binds a later
call to the other file's overload. The names checked are those a source keeps to itself or
that only a unity build turns into a clash:
  - everything declared in an anonymous namespace (functions, variables, types, aliases,
    enumerators);
  - `static` functions and variables at namespace scope;
  - const and constexpr variables at namespace scope (internal linkage unless `extern`);
  - inline, constexpr and template functions at namespace scope;
  - types, aliases and typedefs defined at namespace scope;
  - enumerators of unscoped enums at namespace scope.
Two aliases of one name for the same type are no clash (an alias may be declared again).
A using-directive (`using namespace N;`, at namespace scope or in a function) in any source of
the target reaches every source after it in the group: it makes N's names found as if they
were declared in the nearest namespace that holds both the directive and N, so a name there
and the same name in N, defined in two sources, make a call ambiguous (or bind it to the other
one). Such a pair is a clash too.
Names are compared within their named namespaces (an anonymous namespace adds nothing) and
per language (C and C++ sources are grouped apart). A name defined twice in one source (two
branches of an #if, overloads of one file) is that file's own business. Members, locals,
operators and out-of-line definitions of class members are not file-scope names; macro calls
(all-capital names, like TEST or Q_DECLARE_METATYPE) are skipped. The scan reads tokens, not
a full parse: a preprocessor line is dropped, so both branches of an #if count.

Prints every clash and exits 1 when there is one.
"""

import os
import re
import sys
from collections import defaultdict

TOKEN = re.compile(r"""
    (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.']|)*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>::|->\*?|\.\.\.|<<=|>>=|<=>|[-+*/%&|^!=<>]=|&&|\|\||\+\+|--|<<|>>|[^\s\w])
""", re.VERBOSE)

COMMENT_OR_LITERAL = re.compile(r"""
    //[^\n]*
  | /\*(?:.|\n)*?\*/
  | (?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)"
  | (?:u8|[uUL])?"(?:\\.|[^"\\\n])*"
  | (?<![\w'])(?:u8|[uUL])?'(?:\\.|[^'\\\n])+'
""", re.VERBOSE)

NOT_A_NAME = {
    "decltype", "alignas", "__attribute__", "__declspec", "noexcept", "throw", "requires",
    "sizeof", "alignof", "static_assert", "operator", "return", "if", "while", "for", "switch",
}
# Functions a library finds by argument-dependent lookup on the caller's own types (GoogleTest's
# printer, swap, Qt's hash): one per type is the intent, and none can bind another file's type.
CUSTOMIZATION_POINTS = {"PrintTo", "swap", "qHash"}
SPECIFIERS = {
    "static", "inline", "constexpr", "consteval", "constinit", "const", "volatile", "extern",
    "thread_local", "mutable", "virtual", "explicit", "friend", "typename", "unsigned", "signed",
}


def strip_source(text):
    """The text without comments and preprocessor lines; literals kept, line breaks kept."""
    def blank_comment(match):
        token = match.group(0)
        if token.startswith("/"):
            return "\n" * token.count("\n") + " "
        return token
    text = text.replace("\\\n", "  ")
    text = COMMENT_OR_LITERAL.sub(blank_comment, text)
    lines = text.split("\n")
    return "\n".join("" if line.lstrip().startswith("#") else line for line in lines)


def tokenize(text):
    tokens = []
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind == "delim":
            kind = "raw"
        if kind in ("raw", "string", "char", "number"):
            tokens.append(("lit", match.group(0)))
        else:
            tokens.append((kind, match.group(0)))
    return tokens


def flatten(statement):
    for token in statement:
        if token[0] == "group":
            yield token[1]
            yield from (inner[1] for inner in token[2])
            yield {"(": ")", "[": "]"}[token[1]]
        else:
            yield token[1]


def is_macro_name(name):
    return len(name) > 1 and re.fullmatch(r"[A-Z][A-Z0-9_]*", name) is not None


class Scanner:
    """Walks the tokens of one source and collects its file-scope names."""

    def __init__(self, tokens):
        self.tokens = tokens
        self.pos = 0
        self.found = []  # (qualified name, kind)

    def peek(self, offset=0):
        index = self.pos + offset
        return self.tokens[index] if index < len(self.tokens) else ("end", "")

    def skip_balanced(self, start):
        """From the opening bracket at start, the index just past its closing one."""
        pairs = {"{": "}", "(": ")", "[": "]"}
        stack = []
        index = start
        while index < len(self.tokens):
            text = self.tokens[index][1]
            if self.tokens[index][0] == "punct":
                if text in pairs:
                    stack.append(pairs[text])
                elif stack and text == stack[-1]:
                    stack.pop()
                    if not stack:
                        return index + 1
            index += 1
        return index

    def scan(self, namespaces=(), anonymous=False, until_brace=False):
        while self.pos < len(self.tokens):
            kind, text = self.peek()
            if text == "}" and kind == "punct":
                self.pos += 1
                if until_brace:
                    return
                continue
            if text == ";":
                self.pos += 1
                continue
            if text == "namespace":
                self.pos += 1
                names = []
                while self.peek()[1] not in ("{", ";", "=") and self.peek()[0] != "end":
                    if self.peek()[0] == "ident" and self.peek()[1] != "inline":
                        names.append(self.peek()[1])
                    self.pos += 1
                if self.peek()[1] == "{":
                    self.pos += 1
                    self.scan(namespaces + tuple(names), anonymous or not names, True)
                else:  # a namespace alias
                    self.skip_statement()
                continue
            if text == "extern" and self.peek(1)[0] == "lit" and self.peek(2)[1] == "{":
                self.pos += 3
                self.scan(namespaces, anonymous, True)
                continue
            self.declaration(namespaces, anonymous)

    def skip_statement(self):
        while self.pos < len(self.tokens):
            text = self.tokens[self.pos][1]
            if text in ("{", "(", "["):
                self.pos = self.skip_balanced(self.pos)
                continue
            self.pos += 1
            if text == ";":
                return

    def record(self, namespaces, name, kind, text=""):
        if name in CUSTOMIZATION_POINTS:
            return
        self.found.append(("::".join(namespaces + (name,)), kind, text))

    def declaration(self, namespaces, anonymous):
        """One declaration at namespace scope, from its first token through its end."""
        start = self.pos
        statement = []  # the tokens before an initializer or a body, brackets collapsed
        angle = 0
        self.templated = False
        while self.pos < len(self.tokens):
            kind, text = self.peek()
            if kind == "end":
                break
            if text == "template" and not statement:
                self.pos += 1
                if self.peek()[1] == "<":
                    self.skip_angles()
                self.templated = True
                continue
            if text == "[" and self.peek(1)[1] == "[":  # an attribute
                self.pos = self.skip_balanced(self.pos)
                continue
            if kind == "ident" and is_macro_name(text) and self.peek(1)[1] == "(" and not statement:
                # A macro call: TEST(...) { ... }, Q_DECLARE_METATYPE(...), INSTANTIATE_...(...);
                self.pos = self.skip_balanced(self.pos + 1)
                if self.peek()[1] == "{":
                    self.pos = self.skip_balanced(self.pos)
                if self.peek()[1] == ";":
                    self.pos += 1
                return
            if text in ("struct", "class", "union", "enum") and angle == 0 and \
                    not any(t[1] in ("(", "=") for t in statement):
                if self.type_definition(namespaces, anonymous, statement):
                    return
                continue
            if text == "<" and statement and statement[-1][0] == "ident" and \
                    statement[-1][1] not in ("operator",):
                angle += 1
            elif text == ">" and angle:
                angle -= 1
            elif text == ">>" and angle:
                angle = max(0, angle - 2)
            if angle == 0 and text in ("=", ";", "{"):
                break
            self.take_token(statement)
        terminator = self.peek()[1]
        self.classify(namespaces, anonymous, statement, terminator)
        # Through the end of the declaration: an initializer up to its ';', a body.
        if terminator == "{" and not self.is_function(statement):
            self.pos = self.skip_balanced(self.pos)
        elif terminator == "{":
            self.pos = self.skip_balanced(self.pos)
            return
        while self.pos < len(self.tokens) and self.peek()[1] != ";":
            if self.peek()[1] in ("{", "(", "["):
                self.pos = self.skip_balanced(self.pos)
            else:
                self.pos += 1
        self.pos += 1
        if self.pos == start:
            self.pos += 1

    def take_token(self, statement):
        """Appends the token at the position to statement, a bracketed group as one, and moves on."""
        kind, text = self.peek()
        if text in ("(", "["):
            end = self.skip_balanced(self.pos)
            statement.append(("group", text, self.tokens[self.pos + 1:end - 1]))
            self.pos = end
        else:
            statement.append((kind, text))
            self.pos += 1

    def skip_angles(self):
        depth = 0
        while self.pos < len(self.tokens):
            text = self.peek()[1]
            if text in ("(", "["):
                self.pos = self.skip_balanced(self.pos)
                continue
            self.pos += 1
            if text == "<":
                depth += 1
            elif text == ">":
                depth -= 1
            elif text == ">>":
                depth -= 2
            if depth <= 0:
                return

    def type_definition(self, namespaces, anonymous, prefix):
        """At struct/class/union/enum: records a definition; True when the declaration ended."""
        keyword = self.peek()[1]
        index = self.pos + 1
        scoped = False
        if keyword == "enum" and index < len(self.tokens) and self.tokens[index][1] in ("class", "struct"):
            scoped = True
            index += 1
        while index < len(self.tokens) and self.tokens[index][1] == "[":
            index = self.skip_balanced(index)
        name = None
        if index < len(self.tokens) and self.tokens[index][0] == "ident" and \
                self.tokens[index][1] not in ("final",):
            name = self.tokens[index][1]
            index += 1
        qualified = index < len(self.tokens) and self.tokens[index][1] in ("::", "<")
        # Up to the body, the end of a forward declaration, or a declarator (`struct X* p;`).
        probe = index
        while probe < len(self.tokens) and self.tokens[probe][1] not in ("{", ";", "(", "=", ")"):
            if self.tokens[probe][1] == "<":
                depth = 0
                while probe < len(self.tokens):
                    if self.tokens[probe][1] == "<":
                        depth += 1
                    elif self.tokens[probe][1] == ">":
                        depth -= 1
                    elif self.tokens[probe][1] == ">>":
                        depth -= 2
                    probe += 1
                    if depth <= 0:
                        break
                continue
            probe += 1
        if probe >= len(self.tokens) or self.tokens[probe][1] != "{":
            # Not a definition: an elaborated type in a declaration; read on as a declaration.
            self.pos += 1
            prefix.append(("ident", keyword))
            return False
        if name and not qualified:
            self.record(namespaces, name, "type")
        if keyword == "enum" and not scoped:
            self.enumerators(namespaces, probe)
        self.pos = self.skip_balanced(probe)
        # A declarator may follow the body: struct { ... } kTable[] = { ... };
        if self.peek()[1] == ";":
            self.pos += 1
            return True
        statement = list(prefix) + [("ident", name or "<unnamed>")]
        while self.pos < len(self.tokens) and self.peek()[1] not in ("=", ";", "{"):
            self.take_token(statement)
        terminator = self.peek()[1]
        self.classify(namespaces, anonymous, statement, terminator, after_type=True)
        self.skip_statement()
        return True

    def enumerators(self, namespaces, brace):
        end = self.skip_balanced(brace) - 1
        index = brace + 1
        expect_name = True
        while index < end:
            kind, text = self.tokens[index]
            if text in ("(", "[", "{"):
                index = self.skip_balanced(index)
                continue
            if expect_name and kind == "ident":
                self.record(namespaces, text, "enumerator")
                expect_name = False
            elif text == ",":
                expect_name = True
            index += 1

    @staticmethod
    def declarator_name(statement):
        """The declared name: the last identifier not followed by ::, before any group."""
        names = [i for i, t in enumerate(statement)
                 if t[0] == "ident" and t[1] not in SPECIFIERS and t[1] not in NOT_A_NAME]
        if not names:
            return None, False
        index = names[-1]
        qualified = index > 0 and statement[index - 1][1] == "::"
        return statement[index][1], qualified

    @staticmethod
    def is_function(statement):
        for i, token in enumerate(statement):
            if token[0] == "group" and token[1] == "(" and i > 0 and statement[i - 1][0] == "ident" \
                    and statement[i - 1][1] not in NOT_A_NAME and not is_macro_name(statement[i - 1][1]):
                return not Scanner.looks_like_arguments(token[2])
            if token[0] == "group" and token[1] == "(" and any(t[1] == "operator" for t in statement[:i]):
                return True
        return False

    @staticmethod
    def looks_like_arguments(inner):
        """`(...)` after a name holds a constructor's arguments rather than parameters."""
        return bool(inner) and inner[0][0] == "lit"

    def classify(self, namespaces, anonymous, statement, terminator, after_type=False):
        if not statement:
            return
        words = {t[1] for t in statement if t[0] == "ident"}
        if statement[0][1] in ("using", "typedef"):
            if statement[0][1] == "using" and len(statement) >= 2 and statement[1][1] != "namespace" \
                    and terminator == "=":
                self.record(namespaces, statement[1][1], "alias", self.alias_text())
            elif statement[0][1] == "typedef":
                name, _ = self.declarator_name(statement)
                if name:
                    self.record(namespaces, name, "alias", " ".join(flatten(statement)))
            return
        if statement[0][1] in ("static_assert", "friend") or "operator" in words:
            return
        # A function: a name followed by a parameter list.
        for i, token in enumerate(statement):
            if token[0] != "group" or token[1] != "(" or i == 0:
                continue
            before = statement[i - 1]
            if before[0] != "ident" or before[1] in NOT_A_NAME or is_macro_name(before[1]):
                continue
            if self.looks_like_arguments(token[2]):
                break  # a variable built from its arguments
            if i > 1 and statement[i - 2][1] == "::":
                return  # a member or a qualified name defined out of line
            head = {t[1] for t in statement[:i] if t[0] == "ident"}
            if "extern" in head and not anonymous:
                return
            if terminator != "{" and not anonymous and "static" not in head:
                return  # a declaration of a function defined elsewhere
            if terminator != "{":
                return  # a forward declaration; its definition is recorded where it stands
            if anonymous or head & {"static", "inline", "constexpr", "consteval"} or \
                    self.is_template_start(statement):
                self.record(namespaces, before[1], "function")
            return
        # A variable.
        cut = statement
        for i, token in enumerate(statement):
            if token[0] == "group":
                cut = statement[:i]
                break
        name, qualified = self.declarator_name(cut)
        if not name or qualified or is_macro_name(name) and len(cut) == 1:
            return
        head = {t[1] for t in cut if t[0] == "ident"}
        if "extern" in head and not anonymous:
            return
        if anonymous or head & {"static", "const", "constexpr", "constinit"} or after_type:
            if len(cut) < 2 and not after_type:
                return  # a lone word: a macro or an expression, not a declaration
            self.record(namespaces, name, "variable")

    def alias_text(self):
        """The tokens of an alias's type, from after its '=' through its ';'."""
        index = self.pos + 1
        end = index
        while end < len(self.tokens) and self.tokens[end][1] != ";":
            end += 1
        return " ".join(token[1] for token in self.tokens[index:end])

    def is_template_start(self, statement):
        return getattr(self, "templated", False)


def namespaces_and_directives(tokens):
    """The named namespaces a source opens, and its using-directives as (the named namespace
    where the directive stands, the namespace it names as written)."""
    opened = set()
    directives = []
    stack = []  # per open brace: the names a namespace brace adds, () for any other brace
    index = 0
    while index < len(tokens):
        kind, text = tokens[index]
        if text == "namespace" and (index == 0 or tokens[index - 1][1] != "using"):
            names = []
            probe = index + 1
            while probe < len(tokens) and tokens[probe][1] not in ("{", ";", "="):
                if tokens[probe][0] == "ident" and tokens[probe][1] != "inline":
                    names.append(tokens[probe][1])
                probe += 1
            if probe < len(tokens) and tokens[probe][1] == "{":
                stack.append(tuple(names))
                opened.add(tuple(name for level in stack for name in level))
                index = probe + 1
                continue
        elif text == "using" and index + 1 < len(tokens) and tokens[index + 1][1] == "namespace":
            probe = index + 2
            written = []
            while probe < len(tokens) and tokens[probe][1] != ";":
                written.append(tokens[probe][1])
                probe += 1
            scope = tuple(name for level in stack for name in level)
            directives.append((scope, "".join(written)))
            index = probe
            continue
        elif kind == "punct" and text == "{":
            stack.append(())
        elif kind == "punct" and text == "}" and stack:
            stack.pop()
        index += 1
    return opened, directives


def file_scope_names(path):
    """The file-scope names of a source, the named namespaces it opens and its using-directives."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    tokens = tokenize(strip_source(text))
    scanner = Scanner(tokens)
    scanner.scan()
    opened, directives = namespaces_and_directives(tokens)
    return scanner.found, opened, directives


def nominated_namespace(scope, written, known):
    """The namespace a directive at `scope` names: looked up from there outwards among the known
    ones, else taken as written."""
    absolute = written.startswith("::")
    path = tuple(part for part in written.split("::") if part)
    if not absolute:
        for depth in range(len(scope), -1, -1):
            if scope[:depth] + path in known:
                return scope[:depth] + path
    return path


def directive_clashes(names, directives, known, relative):
    """The pairs of names that a using-directive brings into one scope, defined in two sources.
    `names` maps a qualified name to its places (file, kind, text); `directives` holds (scope,
    written, file)."""
    pairs = defaultdict(set)  # (name where met, name in the nominated namespace, written) -> files
    for scope, written, where in directives:
        nominated = nominated_namespace(scope, written, known)
        common = 0
        while common < min(len(scope), len(nominated)) and scope[common] == nominated[common]:
            common += 1
        meeting = nominated[:common]  # where the nominated names are found as if declared
        if meeting == nominated:
            continue
        prefix = "::".join(nominated) + "::"
        for name, places in names.items():
            if not name.startswith(prefix) or "::" in name[len(prefix):]:
                continue
            met = "::".join(meeting + (name[len(prefix):],))
            if met in names and len({place[0] for place in places | names[met]}) > 1:
                pairs[(met, name, written)].add(where)

    def described(qualified):
        kinds = "/".join(sorted({place[1] for place in names[qualified]}))
        files = ", ".join(relative(f) for f in sorted({place[0] for place in names[qualified]}))
        return f"{qualified} ({kinds}) in {files}"

    clashes = []
    for (met, name, written), sources in sorted(pairs.items()):
        # The directive's sources, those that define one of the two names first.
        defining = {place[0] for place in names[met] | names[name]}
        ordered = sorted(sources, key=lambda f: (f not in defining, relative(f)))
        where = relative(ordered[0]) + (f" and {len(ordered) - 1} more sources" if len(ordered) > 1 else "")
        clashes.append(f"{described(met)} and {described(name)}: one scope through "
                       f"\"using namespace {written}\" in {where}")
    return clashes


def places_text(places):
    return next(iter(places))[2]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    target, list_file = sys.argv[1], sys.argv[2]
    with open(list_file, encoding="utf-8") as handle:
        sources = [line.strip() for line in handle if line.strip()]
    owners = defaultdict(lambda: defaultdict(set))  # language -> name -> {(file, kind, text)}
    known = defaultdict(set)  # language -> named namespaces opened
    directives = defaultdict(list)  # language -> [(scope, written, file)]
    for source in sources:
        language = "C" if source.endswith(".c") else "C++"
        found, opened, used = file_scope_names(source)
        for name, kind, text in found:
            owners[language][name].add((source, kind, text))
        known[language] |= opened
        directives[language] += [(scope, written, source) for scope, written in used]
    base = os.path.commonpath(sources) if len(sources) > 1 else "."

    def relative(path):
        return os.path.relpath(path, base)

    clashes = []
    for language, names in owners.items():
        for name, places in sorted(names.items()):
            files = sorted({place[0] for place in places})
            if len(files) > 1 and {(place[1], place[2]) for place in places} == {("alias", places_text(places))}:
                continue  # the same alias of the same type: redeclaring it is harmless
            if len(files) > 1:
                kinds = "/".join(sorted({place[1] for place in places}))
                clashes.append(f"{name} ({kinds}) in {', '.join(relative(f) for f in files)}")
        clashes += directive_clashes(names, directives[language], known[language], relative)
    if clashes:
        print(f"{target}: file-scope names defined in more than one source "
              f"(one unity group would fail or bind to the wrong one):")
        for clash in clashes:
            print("  " + clash)
        return 1
    print(f"{target}: no file-scope name defined twice in {len(sources)} sources")
    return 0


if __name__ == "__main__":
    sys.exit(main())
