#!/usr/bin/env python3
"""Generates session scripts from the declarations a session's script sees.

    generate.py DECLARATIONS SEED [OUTPUT]

DECLARATIONS is what velmora-scriptapi-dump wrote. The same declarations and seed give the same
script. The script's main() calls a sequence of the registered factories, methods and global
functions with values at the edges of the caps and past them, each call in a try block of its
own line (so that a minimizer can drop lines), and hands every parameter of a handler type one of
the script's handlers. The handlers meddle: they wait in a modal window or a message, close or
free what called them, empty the containers, disconnect, raise exceptions, recurse, hold memory
up to the budget and register handlers of their own.
"""

import random
import re
import sys

INTS = ["0", "-1", "1", "2", "7", "255", "256", "257", "65535", "65536", "65537", "125000", "125001",
        "1048576", "16777216", "16777217", "2147483647", "-2147483648", "-65536"]
FLOATS = ["0.0", "-1.0", "0.5", "1e30", "-1e30", "NaN()", "Inf()", "-Inf()"]
STRINGS = ['""', '"x"', '"\\u00e9\\u4e2d"', '"%s%n"', "Long(65536)", "Long(65537)", "Long(1048577)",
           "Long(16777216)", "Long(16777217)", '"../../../../etc/passwd"', '"C:\\\\nul"', '"\\x00"']
INT_TYPES = {"int", "uint", "int8", "uint8", "int16", "uint16", "int64", "uint64", "int32", "uint32"}
FLOAT_TYPES = {"float", "double"}
# Names a meddling handler prefers: the ones that wait, end, free or empty something.
MEDDLES = re.compile(r"Modal|Message|Close|Free|Delete|Destroy|Clear|Remove|Disconnect|Hide|Release|"
                     r"Execute|Sort|Insert|Add|Load|Set(Parent|Source)|Resize|Update", re.I)

HELPERS = """
double NaN() { double z = 0; return z / z; }
double Inf() { double z = 0; return 1 / z; }
string Long(int n) {
  string s = "x";
  while (int(s.length()) < n) s += s;
  return s;
}
int g_depth = 0;
array<string> g_hoard;
void Hoard() {
  try { for (int i = 0; i < 40; ++i) g_hoard.insertLast(Long(16777216)); } catch {}
}
void Throw() { array<int> a; a[1] = 1; }
"""


def split_params(text):
    params, depth, current = [], 0, ""
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            params.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        params.append(current.strip())
    return params


DECL = re.compile(r"^(?P<ret>.*?)\s*(?P<name>[A-Za-z_]\w*)\((?P<params>.*)\)(?P<const>\s*const)?$")


class Function:
    def __init__(self, owner, decl):
        m = DECL.match(decl.strip())
        if not m:
            raise ValueError(decl)
        self.owner, self.decl = owner, decl
        self.ret = m.group("ret").strip()
        self.name = m.group("name")
        self.params = [re.sub(r"\s*=.*$", "", p) for p in split_params(m.group("params"))]


def base_type(param):
    t = re.sub(r"\bconst\b", "", param)
    t = re.sub(r"&\s*(inout|in|out)?", "", t)
    return t.replace("@", "").replace("?", "").strip()


class Api:
    def __init__(self, lines):
        self.types, self.factories, self.methods = [], {}, {}
        self.funcdefs, self.functions, self.globals, self.enums = {}, [], [], {}
        self.casts = []
        for line in lines:
            kind, _, rest = line.strip().partition(" ")
            if kind == "type":
                self.types.append(rest)
            elif kind in ("factory", "method"):
                owner, _, decl = rest.partition(" ")
                try:
                    f = Function(owner, decl)
                except ValueError:
                    continue
                if f.name.startswith("op"):
                    if f.name == "opImplCast":
                        self.casts.append(f)
                    continue  # operators are not called by name
                (self.factories if kind == "factory" else self.methods).setdefault(owner, []).append(f)
            elif kind == "funcdef":
                if re.search(r"\bT\b", rest):
                    continue  # a template's own
                try:
                    f = Function(None, rest)
                except ValueError:
                    continue
                self.funcdefs[f.name] = f
            elif kind == "function":
                try:
                    self.functions.append(Function(None, rest))
                except ValueError:
                    pass
            elif kind == "global":
                words = rest.replace("const ", "").split()
                if len(words) >= 2:
                    self.globals.append((base_type(" ".join(words[:-1])), words[-1]))
            elif kind == "enum":
                words = rest.split()
                if words:
                    self.enums[words[0]] = words[1:]
        # Which types convert implicitly to which (a control to Control, any object to Object).
        self.converts = {}
        for m in self.casts:
            if m.ret.endswith("@"):
                self.converts.setdefault(base_type(m.ret), set()).add(m.owner)
        # Template and value types the generator writes by hand.
        self.objects = [t for t in self.types if t not in ("array", "string", "dictionary", "ref", "weakref")]


class Generator:
    def __init__(self, api, seed):
        self.api, self.rng = api, random.Random(seed)
        self.vars = {}       # type -> [global handle names]
        self.handlers = {}   # funcdef -> [handler names]
        self.decls, self.bodies = [], []
        for name, value_type in [(n, t) for t, n in api.globals]:
            if value_type in api.objects:
                self.vars.setdefault(value_type, []).append(name)

    def var(self, type_name):
        name = "v%d" % sum(len(v) for v in self.vars.values())
        self.decls.append("%s@ %s;" % (type_name, name))
        self.vars.setdefault(type_name, []).append(name)
        return name

    def handler(self, funcdef):
        known = self.handlers.setdefault(funcdef, [])
        if known and self.rng.random() < 0.5:
            return self.rng.choice(known)
        name = "On%s%d" % (funcdef, len(known))
        known.append(name)
        self.bodies.append((funcdef, name))
        return name

    def value(self, param, depth=0):
        t = base_type(param)
        r = self.rng
        if t == "bool":
            return r.choice(["true", "false"])
        if t in INT_TYPES:
            v = r.choice(INTS)
            return v if t in ("int", "int64", "int32") else "%s(%s)" % (t, v)
        if t in FLOAT_TYPES:
            return r.choice(FLOATS)
        if t == "string":
            return r.choice(STRINGS)
        if t in self.api.enums:
            values = self.api.enums[t]
            return r.choice(values) if values and r.random() < 0.8 else "%s(%s)" % (t, r.choice(INTS))
        if t in self.api.funcdefs:
            return self.var(t) if r.random() < 0.05 else "@" + self.handler(t)
        if t.startswith("array<"):
            inner = t[6:-1].strip()
            count = r.choice([0, 1, 3])
            return "array<%s> = {%s}" % (inner, ", ".join(self.value(inner, depth + 1) for _ in range(count))) \
                if count and depth < 2 else "array<%s>()" % inner
        known = self.compatible(t)
        if known and r.random() < 0.8:
            return r.choice(known)
        if t in self.api.factories and depth < 2 and r.random() < 0.5:
            return self.construct(t, depth + 1)
        # A handle that stays null (a bare null would not choose between overloads).
        return self.var(t) if t in self.api.objects or "@" in param else "%s()" % t

    def compatible(self, type_name):
        names = list(self.vars.get(type_name, []))
        for other in sorted(self.api.converts.get(type_name, ())):
            names += self.vars.get(other, [])
        return names

    def construct(self, type_name, depth=0):
        f = self.rng.choice(self.api.factories[type_name])
        return "%s(%s)" % (type_name, ", ".join(self.value(p, depth) for p in f.params))

    def call(self, target, f):
        """One statement calling `f` on `target` (None: a global function)."""
        args = []
        outs = []
        for i, p in enumerate(f.params):
            if re.search(r"&\s*(out|inout)$", p) or (re.search(r"&$", p) and "const" not in p):
                name = "o%d" % i
                t = base_type(p)
                if t in self.api.objects or t in self.api.funcdefs:
                    outs.append("%s@ %s = %s;" % (t, name, self.value(t + "@")))
                else:
                    outs.append("%s %s;" % (t, name))
                args.append(name)
            else:
                args.append(self.value(p))
        prefix = (target + ".") if target else ""
        # Handler properties are assigned with the handle syntax.
        if f.name.startswith("set_") and len(f.params) == 1 and base_type(f.params[0]) in self.api.funcdefs:
            return "@%s%s = %s;" % (prefix, f.name[4:], args[0])
        expr = "%s%s(%s)" % (prefix, f.name, ", ".join(args))
        ret = base_type(f.ret)
        if ret in self.api.objects and "@" in f.ret and self.rng.random() < 0.7:
            stmt = "@%s = %s;" % (self.rng.choice(self.vars.get(ret) or [self.var(ret)]) if self.rng.random() < 0.3
                                  else self.var(ret), expr)
        else:
            stmt = expr + ";"
        return " ".join(outs + [stmt])

    def step(self, meddle=False):
        r = self.rng
        choices = []
        for type_name, names in self.vars.items():
            methods = self.api.methods.get(type_name, [])
            if meddle:
                methods = [m for m in methods if MEDDLES.search(m.name)] or methods
            for m in methods:
                choices.append((r.choice(names), m))
        functions = self.api.functions
        if meddle:
            functions = [f for f in functions if MEDDLES.search(f.name)] or functions
        choices += [(None, f) for f in functions]
        creatable = [t for t in self.api.factories if t in self.api.objects]
        if creatable and (not choices or r.random() < 0.15):
            t = r.choice(creatable)
            return "@%s = %s;" % (self.var(t), self.construct(t))
        if not choices:
            return ""
        target, f = r.choice(choices)
        return self.call(target, f)

    def handler_body(self, funcdef, name):
        f = self.api.funcdefs[funcdef]
        r = self.rng
        params = ["%s p%d" % (p, i) for i, p in enumerate(f.params)]
        lines = ["%s %s(%s) {" % (f.ret, name, ", ".join(params))]
        lines.append("  if (++g_depth > 3) { --g_depth; %s }" % ("return;" if f.ret == "void" else "return %s;" % self.value(f.ret)))
        for i, p in enumerate(f.params):
            t = base_type(p)
            if "@" in p and t in self.api.methods:
                for _ in range(r.randint(0, 2)):
                    methods = [m for m in self.api.methods[t] if MEDDLES.search(m.name)] or self.api.methods[t]
                    lines.append("  try { if (p%d !is null) %s } catch {}" % (i, self.call("p%d" % i, r.choice(methods))))
        for _ in range(r.randint(1, 4)):
            kind = r.random()
            if kind < 0.1:
                lines.append("  try { Hoard(); } catch {}")
            elif kind < 0.2:
                lines.append("  Throw();")
            elif kind < 0.3:
                args = ", ".join("p%d" % i if not re.search(r"&\s*(out|inout)$", p) else self.value(p)
                                 for i, p in enumerate(f.params))
                lines.append("  try { %s(%s); } catch {}" % (name, args))
            else:
                lines.append("  try { %s } catch {}" % self.step(meddle=True))
        lines.append("  --g_depth;")
        if f.ret != "void":
            lines.append("  return %s;" % self.value(f.ret))
        lines.append("}")
        return lines

    def script(self, steps):
        main = ["void main() {"]
        for _ in range(steps):
            stmt = self.step(meddle=self.rng.random() < 0.1)
            if stmt:
                main.append("  try { %s } catch {}" % stmt)
        main.append("}")
        handlers, done = [], 0
        while done < len(self.bodies):
            funcdef, name = self.bodies[done]
            handlers += self.handler_body(funcdef, name)
            done += 1
        return "\n".join([HELPERS.strip()] + self.decls + handlers + main) + "\n"


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        api = Api(f.readlines())
    seed = int(sys.argv[2])
    text = Generator(api, seed).script(random.Random(seed).randint(8, 40))
    if len(sys.argv) == 4:
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
