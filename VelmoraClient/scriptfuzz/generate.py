#!/usr/bin/env python3
"""Generates session scripts from the declarations a session's script sees.

    generate.py DECLARATIONS SEED [OUTPUT]
    generate.py DECLARATIONS --reach FIRST_SEED COUNT

DECLARATIONS is what velmora-scriptapi-dump wrote. The same declarations and seed give the same
script. The script's main() calls the registered factories, methods and global functions with
values at the edges of the caps and past them, each statement in a try block of its own line (so
that a minimizer can drop lines). Every step picks its callable from all of them alike, and
obtains the object it calls on the way the API hands one out: a factory, a global, a function or
a method (a property's getter among them) returning it, a cast, or a handler's parameter kept in
a global. Bounded loops flood the session with objects, calls and handlers; a script class with
a destructor, opCmp and opEquals fills arrays that are sorted, searched and emptied (the sort's
comparisons, the destructors and the class's methods given as handlers meddle too). Every
parameter of a handler type gets one of the script's handlers, and some steps exist only to give
each handler type one. The handlers meddle: they wait in a modal window or a message, close or
free what called them, empty the containers, disconnect, raise exceptions, recurse, hold memory
up to the budget, register handlers of their own and keep their parameters for later steps.

--reach prints what the scripts of COUNT seeds from FIRST_SEED call: the registered methods
(factories, methods, global functions), the types and the handler types, of how many.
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
# The loops' counts: the caps of the session (memory, time of a call) end the long ones.
LOOP_COUNTS = [(10, 30), (100, 35), (1000, 25), (10000, 10)]
# Names a meddling handler prefers: the ones that wait, end, free or empty something.
MEDDLES = re.compile(r"Modal|Message|Close|Free|Delete|Destroy|Clear|Remove|Disconnect|Hide|Release|"
                     r"Execute|Sort|Insert|Add|Load|Set(Parent|Source)|Resize|Update", re.I)
# Template and built-in types the generator writes by hand.
BUILT_IN = ("array", "string", "dictionary", "dictionaryValue", "ref", "weakref", "const_weakref", "grid")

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

    def key(self):
        return "%s %s" % (self.owner or "", self.decl)


def base_type(param):
    t = re.sub(r"\bconst\b", "", param)
    t = re.sub(r"&\s*(inout|in|out)?", "", t)
    return t.replace("@", "").replace("?", "").strip()


def is_out(param):
    return bool(re.search(r"&\s*(out|inout)$", param) or (re.search(r"&$", param) and "const" not in param))


class Api:
    def __init__(self, lines):
        self.types, self.kinds, self.factories, self.methods = [], {}, {}, {}
        self.funcdefs, self.functions, self.globals, self.enums = {}, [], [], {}
        self.casts, self.fields = [], {}
        for line in lines:
            kind, _, rest = line.strip().partition(" ")
            if kind == "type":
                words = rest.split()
                self.types.append(words[0])
                self.kinds[words[0]] = words[1] if len(words) > 1 else "ref"
            elif kind in ("factory", "method"):
                owner, _, decl = rest.partition(" ")
                try:
                    f = Function(owner, decl)
                except ValueError:
                    continue
                if f.name.startswith("op"):
                    if f.name in ("opImplCast", "opCast"):
                        self.casts.append(f)
                    continue  # operators are not called by name
                (self.factories if kind == "factory" else self.methods).setdefault(owner, []).append(f)
            elif kind == "property":
                owner, _, decl = rest.partition(" ")
                words = decl.replace("const ", "").split()
                if len(words) >= 2:
                    self.fields.setdefault(owner, []).append((words[:-1], words[-1]))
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
        # Types held by handle, by value, and the singletons only a global names.
        self.objects = [t for t in self.types if self.kinds[t] == "ref" and t not in BUILT_IN]
        # Strings among the values: the script calls the string type's methods on strings of its
        # own, at the edges of the caps as any other value.
        self.values = [t for t in self.types if self.kinds[t] == "value" and (t not in BUILT_IN or t == "string")]
        self.singletons = {}
        for t, name in self.globals:
            if self.kinds.get(t) == "nohandle":
                self.singletons.setdefault(t, name)
        # Which types convert implicitly to which (a control to Control, any object to Object).
        self.converts = {}
        for m in self.casts:
            if m.name == "opImplCast" and m.ret.endswith("@"):
                self.converts.setdefault(base_type(m.ret), set()).add(m.owner)
        self.producers = self.find_producers()
        self.reachable = self.find_reachable()
        # What a step picks from: every callable it can reach, and the meddling ones among them.
        self.reachable_callables = [f for f in self.callables() if f.owner is None or f.owner in self.reachable]
        self.meddling_callables = [f for f in self.reachable_callables if MEDDLES.search(f.name)]
        self.meddling_methods = {t: [m for m in fs if MEDDLES.search(m.name)] or fs for t, fs in self.methods.items()}
        # Every parameter of a handler type: the callables that take one.
        self.takers = {}
        for f in self.callables():
            for p in f.params:
                if base_type(p) in self.funcdefs and not is_out(p):
                    self.takers.setdefault(base_type(p), []).append(f)

    def handle_ret(self, f):
        """The object type `f` hands out by handle, or None."""
        t = base_type(f.ret)
        return t if t in self.objects and "@" in f.ret else None

    def find_producers(self):
        """type -> [(kind, source type or None, what)]: the ways the API hands out an object."""
        producers = {}
        for t, fs in self.factories.items():
            if t in self.objects:
                producers.setdefault(t, []).extend(("factory", None, f) for f in fs)
        for t, name in self.globals:
            if t in self.objects:
                producers.setdefault(t, []).append(("global", None, name))
        for f in self.functions:
            if self.handle_ret(f):
                producers.setdefault(self.handle_ret(f), []).append(("function", None, f))
        for owner, fs in self.methods.items():
            for f in fs:
                if self.handle_ret(f) and not any(is_out(p) for p in f.params):
                    producers.setdefault(self.handle_ret(f), []).append(("method", owner, f))
        for owner, fields in self.fields.items():
            for words, name in fields:
                t = base_type(" ".join(words))
                if t in self.objects and "@" in " ".join(words):
                    producers.setdefault(t, []).append(("field", owner, name))
        for f in self.casts:
            t = base_type(f.ret)
            if t in self.objects and f.ret.endswith("@"):
                producers.setdefault(t, []).append(("cast", f.owner, t))
        # A handler's parameter, kept in a global by the handler.
        for funcdef in self.funcdefs.values():
            for i, p in enumerate(funcdef.params):
                t = base_type(p)
                if t in self.objects and "@" in p:
                    producers.setdefault(t, []).append(("handler", None, (funcdef.name, i)))
        return producers

    def find_reachable(self):
        reachable, changed = set(self.singletons) | set(self.values), True
        while changed:
            changed = False
            for t, ways in self.producers.items():
                if t not in reachable and any(src is None or src in reachable for _, src, _ in ways):
                    reachable.add(t)
                    changed = True
        return reachable

    def callables(self):
        """The registered factories, methods and global functions, the array template's aside."""
        out = [f for t, fs in self.factories.items() if self.kinds.get(t) != "template" for f in fs]
        out += [f for t, fs in self.methods.items() if self.kinds.get(t) != "template" for f in fs]
        return out + self.functions

    def counted_types(self):
        return [t for t in self.types if t not in BUILT_IN and self.kinds.get(t) != "template"]


class Reach:
    """What scripts call: registered methods, types and handler types."""

    def __init__(self):
        self.methods, self.types, self.handlers = set(), set(), set()

    def update(self, other):
        self.methods |= other.methods
        self.types |= other.types
        self.handlers |= other.handlers

    def report(self, api):
        return "reach: %d of %d methods, %d of %d types, %d of %d handler types" % (
            len(self.methods), len(api.callables()), len(self.types & set(api.counted_types())),
            len(api.counted_types()), len(self.handlers), len(api.funcdefs))

    def missing(self, api):
        return {"types": sorted(set(api.counted_types()) - self.types),
                "handler types": sorted(set(api.funcdefs) - self.handlers)}


class Generator:
    def __init__(self, api, seed):
        self.api, self.rng = api, random.Random(seed)
        self.reach = Reach()
        self.vars = {}       # type -> [global names that hold one]
        self.var_types = {}  # global name -> its type
        self.arrays = {}     # type -> global array of handles, filled by floods
        self.handlers = {}   # funcdef -> [handler names]
        self.delegates = {}  # funcdef -> name of the script class's method of that signature
        self.kept = {}       # (funcdef, parameter) -> global the handler keeps the parameter in
        self.decls, self.bodies = [], []
        self.pending = []    # statements that obtain what the statement being written calls on
        self.rounds = []     # the functions of the loops' rounds
        self.loop_var = None
        for t, name in api.globals:
            if t in api.objects or t in api.singletons:
                self.vars.setdefault(t, []).append(name)
                self.var_types[name] = t

    # ---- names and values ----------------------------------------------------------------

    def var(self, type_name):
        name = "v%d" % len(self.decls)
        if type_name in self.api.values:
            self.decls.append("%s %s;" % (type_name, name))
        else:
            self.decls.append("%s@ %s;" % (type_name, name))
        self.vars.setdefault(type_name, []).append(name)
        self.var_types[name] = type_name
        return name

    def handler(self, funcdef):
        self.reach.handlers.add(funcdef)
        if self.rng.random() < 0.2:
            # A method of the script class, bound to one of its objects.
            method = self.delegates.setdefault(funcdef, "On%s" % funcdef)
            return "%s(%s.%s)" % (funcdef, self.rng.choice(["g_item", "g_last"]), method)
        known = self.handlers.setdefault(funcdef, [])
        if known and self.rng.random() < 0.5:
            return "@" + self.rng.choice(known)
        name = "On%s%d" % (funcdef, len(known))
        known.append(name)
        self.bodies.append((funcdef, name))
        return "@" + name

    def value(self, param, depth=0):
        t = base_type(param)
        r = self.rng
        if t == "bool":
            return r.choice(["true", "false"])
        if t in INT_TYPES:
            # The loop's counter, only in the loop's own statement (depth 0): what it calls on is
            # obtained before the loop.
            v = "i" if self.loop_var and depth == 0 and r.random() < 0.3 else r.choice(INTS)
            return v if t in ("int", "int64", "int32") else "%s(%s)" % (t, v)
        if t in FLOAT_TYPES:
            return r.choice(FLOATS)
        if t == "string":
            return r.choice(STRINGS)
        if t in self.api.enums:
            values = self.api.enums[t]
            # Named with their type: a value may share its name with a type.
            return "%s::%s" % (t, r.choice(values)) if values and r.random() < 0.8 else "%s(%s)" % (t, r.choice(INTS))
        if t in self.api.funcdefs:
            return self.var(t) if r.random() < 0.05 else self.handler(t)
        if t.startswith("array<"):
            inner = t[6:-1].strip()
            count = r.choice([0, 1, 3])
            return "array<%s> = {%s}" % (inner, ", ".join(self.value(inner, depth + 1) for _ in range(count))) \
                if count and depth < 2 else "array<%s>()" % inner
        if t in self.api.values:
            return self.obtain(t) if r.random() < 0.5 else "%s()" % t
        if t in self.api.objects or t in self.api.singletons:
            if r.random() < 0.9:
                return self.obtain(t, depth)
            return self.var(t)  # a handle that stays null (a bare null would not choose between overloads)
        return "%s()" % t

    def compatible(self, type_name):
        names = list(self.vars.get(type_name, []))
        for other in sorted(self.api.converts.get(type_name, ())):
            names += self.vars.get(other, [])
        return names

    # ---- obtaining objects ---------------------------------------------------------------

    def obtain(self, type_name, depth=0, exact=False):
        """A global that holds an object of `type_name` (or, unless `exact`, of a type that converts
        to it) once the pending statements have run; the script obtains one the way the API hands
        it out. What a method is called on is of the method's own type (a conversion does not
        apply there)."""
        known = list(self.vars.get(type_name, [])) if exact else self.compatible(type_name)
        if type_name in self.api.singletons or type_name in self.api.values:
            name = known[0] if known else self.var(type_name)
            if type_name == "string" and self.rng.random() < 0.5:
                self.pending.append("%s = %s;" % (name, self.value(type_name, depth + 1)))
            return name
        if known and (self.rng.random() < 0.75 or depth > 2):
            return self.rng.choice(known)
        expr = self.produce(type_name, depth)
        if expr is None:
            return self.rng.choice(known) if known else self.var(type_name)
        self.reach.types.add(type_name)
        name = self.var(type_name)
        self.pending.append("@%s = %s;" % (name, expr))
        return name

    def produce(self, type_name, depth=0):
        """An expression that hands out an object of `type_name`, or None."""
        ways = [w for w in self.api.producers.get(type_name, [])
                if w[1] is None or w[1] in self.api.reachable]
        if not ways or depth > 3:
            return None
        # Factories first when there are some: they make new objects, which the rest share.
        factories = [w for w in ways if w[0] == "factory"]
        kind, source, what = self.rng.choice(factories if factories and self.rng.random() < 0.5 else ways)
        if kind == "factory":
            return self.construct(type_name, depth + 1, what)
        if kind == "global":
            return what
        if kind == "function":
            return self.expression(None, what, depth + 1)
        if kind == "handler":
            return self.kept_parameter(*what)
        owner = self.obtain(source, depth + 1, exact=kind != "cast")
        if kind == "method":
            return self.expression(owner, what, depth + 1)
        if kind == "field":
            return "%s.%s" % (owner, what)
        # The cast is the source type's: an object of a type that converts to it goes there first.
        if self.var_types.get(owner) != source:
            owner = "cast<%s>(%s)" % (source, owner)
        return "cast<%s>(%s)" % (what, owner)

    def kept_parameter(self, funcdef, index):
        """The global a handler of `funcdef` keeps its parameter `index` in."""
        key = (funcdef, index)
        if key not in self.kept:
            t = base_type(self.api.funcdefs[funcdef].params[index])
            self.kept[key] = self.var(t)
        return self.kept[key]

    def construct(self, type_name, depth=0, f=None):
        f = f or self.rng.choice(self.api.factories[type_name])
        self.reach.methods.add(f.key())
        self.reach.types.add(type_name)
        return "%s(%s)" % (type_name, ", ".join(self.value(p, depth) for p in f.params))

    # ---- calls ---------------------------------------------------------------------------

    def arguments(self, f, depth=0):
        args, outs = [], []
        for i, p in enumerate(f.params):
            if is_out(p):
                name = "o%d" % i
                t = base_type(p)
                if t in self.api.objects or t in self.api.funcdefs:
                    outs.append("%s@ %s = %s;" % (t, name, self.value(t + "@", depth)))
                else:
                    outs.append("%s %s;" % (t, name))
                args.append(name)
            else:
                args.append(self.value(p, depth))
        return args, outs

    def expression(self, target, f, depth=0):
        """A call of `f` without out parameters, as an expression."""
        self.reach.methods.add(f.key())
        args, _ = self.arguments(f, depth)
        return "%s%s(%s)" % ((target + ".") if target else "", f.name, ", ".join(args))

    def call(self, target, f):
        """One statement calling `f` on `target` (None: a global function or a factory)."""
        self.reach.methods.add(f.key())
        if f.owner:
            self.reach.types.add(f.owner)
        args, outs = self.arguments(f)
        prefix = (target + ".") if target else ""
        # Handler properties are assigned with the handle syntax.
        if f.name.startswith("set_") and len(f.params) == 1 and base_type(f.params[0]) in self.api.funcdefs:
            handler = args[0]
            return "@%s%s = %s;" % (prefix, f.name[4:], handler[1:] if handler.startswith("@") else handler)
        expr = "%s%s(%s)" % (prefix, f.name, ", ".join(args))
        ret = self.api.handle_ret(f)
        if ret and self.rng.random() < 0.7:
            stmt = "@%s = %s;" % (self.rng.choice(self.vars.get(ret) or [self.var(ret)]) if self.rng.random() < 0.3
                                  else self.var(ret), expr)
        else:
            stmt = expr + ";"
        return " ".join(outs + [stmt])

    def call_of(self, f):
        """A statement calling `f`, on an object obtained for it when it is a method."""
        if f.owner is None:
            return self.call(None, f)
        if f in self.api.factories.get(f.owner, []):
            self.reach.types.add(f.owner)
            return "@%s = %s;" % (self.var(f.owner), self.construct(f.owner, 0, f))
        target = self.obtain(f.owner, exact=True)
        return self.call(target, f)

    # ---- statements ----------------------------------------------------------------------

    def statements(self, meddle=False):
        """One step: the statements that obtain what it calls on, then the step itself."""
        self.pending = []
        stmt = self.step(meddle)
        out, self.pending = self.pending + ([stmt] if stmt else []), []
        return out

    def step(self, meddle=False):
        r = self.rng.random()
        if r < 0.08 and self.loop_var is None:
            return self.flood()
        if r < 0.16:
            return self.class_step()
        if r < 0.24 and self.api.takers:
            # A handler for a handler type chosen alike among all of them.
            funcdef = self.rng.choice(sorted(self.api.takers))
            takers = [f for f in self.api.takers[funcdef] if f.owner is None or f.owner in self.api.reachable]
            if takers:
                return self.call_of(self.rng.choice(takers))
        return self.call_of(self.pick_callable(meddle))

    def pick_callable(self, meddle):
        return self.rng.choice((meddle and self.api.meddling_callables) or self.api.reachable_callables)

    def loop_count(self):
        counts, weights = zip(*LOOP_COUNTS)
        return self.rng.choices(counts, weights)[0]

    def flood(self):
        """A bounded loop: a flood of objects of one type, or of one call (handlers among them)."""
        count = self.loop_count()
        self.loop_var = "i"
        try:
            if self.rng.random() < 0.4:
                creatable = sorted(t for t in self.api.reachable if t in self.api.objects and t in self.api.producers)
                t = self.rng.choice(creatable)
                expr = self.produce(t)
                if expr is None:
                    return ""
                if t not in self.arrays:
                    self.arrays[t] = "a%d" % len(self.decls)
                    self.decls.append("array<%s@> %s;" % (t, self.arrays[t]))
                body = "%s.insertLast(%s);" % (self.arrays[t], expr)
            else:
                body = self.step()
            if not body:
                return ""
            # What the body calls on is obtained once, before the loop. Each round runs in a
            # function of its own, whose try block catches what the round raises: the engine
            # leaves a failed native call's arguments on the stack of the frame that catches.
            name = "Round%d" % len(self.rounds)
            self.rounds.append("void %s(int i) { try { %s } catch {} }" % (name, body))
            return "for (int i = 0; i < %d; ++i) %s(i);" % (count, name)
        finally:
            self.loop_var = None

    def class_step(self):
        """Objects of the script class: made, linked, sorted, searched, emptied, dropped."""
        r = self.rng
        n = self.loop_count()
        choices = [
            "for (int i = 0; i < %d; ++i) g_items.insertLast(Item((i * 7919) %% %d));" % (n, r.choice([3, 100, 100000])),
            "g_items.sortAsc();",
            "g_items.sortDesc();",
            "g_items.sort(function(a, b) { Meddle(); return a !is null && b !is null && a.key < b.key; });",
            "g_items.find(Item(%d));" % r.randint(0, 100),
            "g_items.findByRef(g_item);",
            "g_items.removeRange(0, %d);" % r.choice([1, 10, 1000]),
            "g_items.resize(0);",
            "g_items.reverse();",
            "if (g_items.length() > 1) @g_items[0].next = g_items[g_items.length() - 1];",
            "@g_item.next = g_item;",
            "@g_item = Item(%d);" % r.randint(0, 9),
            "@g_last = null;",
            "@g_item.held = %s;" % self.obtain(self.held_type, exact=True),
            "array<Item@> copy = g_items; copy.sortAsc(); g_items = copy;",
        ]
        return r.choice(choices)

    # ---- bodies --------------------------------------------------------------------------

    def meddles(self, indent, count):
        """Lines of meddling statements, each in a try block of its own."""
        lines = []
        for _ in range(count):
            kind = self.rng.random()
            if kind < 0.1:
                lines.append(indent + "try { Hoard(); } catch {}")
            elif kind < 0.2:
                lines.append(indent + "Throw();")
            else:
                lines += [indent + "try { %s } catch {}" % s for s in self.statements(meddle=True)]
        return lines

    def handler_body(self, funcdef, name, method=False):
        f = self.api.funcdefs[funcdef]
        r = self.rng
        params = ["%s p%d" % (p, i) for i, p in enumerate(f.params)]
        lines = ["%s %s(%s) {" % (f.ret, name, ", ".join(params))]
        lines.append("  if (++g_depth > 3) { --g_depth; %s }" % ("return;" if f.ret == "void" else "return %s;" % self.value(f.ret)))
        for i, p in enumerate(f.params):
            t = base_type(p)
            if (funcdef, i) in self.kept:
                lines.append("  try { @%s = p%d; } catch {}" % (self.kept[(funcdef, i)], i))
            if "@" in p and t in self.api.methods:
                for _ in range(r.randint(0, 2)):
                    methods = self.api.meddling_methods[t]
                    self.pending = []
                    stmt = self.call("p%d" % i, r.choice(methods))
                    lines += ["  try { %s } catch {}" % s for s in self.pending + [stmt]]
        for _ in range(r.randint(1, 4)):
            if r.random() < 0.1 and not method:
                args = ", ".join("p%d" % i if not is_out(p) else self.value(p) for i, p in enumerate(f.params))
                lines.append("  try { %s(%s); } catch {}" % (name, args))
            else:
                lines += self.meddles("  ", 1)
        lines.append("  --g_depth;")
        if f.ret != "void":
            lines.append("  return %s;" % self.value(f.ret))
        lines.append("}")
        return lines

    def destructor(self):
        """The script class's destructor: it meddles, and may bring its object back to life."""
        lines = ["  ~Item() {", "    if (++g_depth > 3) { --g_depth; return; }"]
        lines += self.meddles("    ", self.rng.randint(0, 3))
        if self.rng.random() < 0.05:
            lines.append("    try { @g_last = this; } catch {}")
        return lines + ["    --g_depth;", "  }"]

    def script_class(self, destructor, methods):
        """The script class: a destructor, opCmp and opEquals that meddle, and its `methods` (the
        handlers bound to its objects)."""
        lines = ["class Item {",
                 "  int key;",
                 "  Item@ next;",
                 "  %s@ held;" % self.held_type,
                 "  Item(int k) { key = k; }"] + destructor
        lines += ["  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }",
                  "  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }"]
        for method in methods:
            lines += ["  " + line for line in method]
        lines.append("}")
        return lines

    def meddle_function(self):
        """What opCmp, opEquals and the sort's comparison do beside comparing."""
        lines = ["int g_meddles = 0;", "void Meddle() {", "  if (++g_depth > 3) { --g_depth; return; }"]
        choices = ["g_items.resize(0);", "g_items.insertLast(Item(1));", "g_items.sortAsc();",
                   "g_items.removeRange(0, 1);", "Throw();", "@g_item = Item(2);"]
        for _ in range(self.rng.randint(0, 3)):
            if self.rng.random() < 0.5:
                lines.append("  try { if (++g_meddles %% %d == 0) %s } catch {}" % (
                    self.rng.choice([1, 7, 100]), self.rng.choice(choices)))
            else:
                lines += ["  " + line for line in self.meddles("", 1)]
        lines += ["  --g_depth;", "}"]
        return lines

    def script(self, steps):
        self.held_type = self.rng.choice(sorted(t for t in self.api.reachable if t in self.api.objects)) \
            if self.api.objects else "Item"
        main = ["void main() {"]
        for _ in range(steps):
            for stmt in self.statements(meddle=self.rng.random() < 0.1):
                main.append("  try { %s } catch {}" % stmt)
        main.append("}")
        meddle = self.meddle_function()
        destructor = self.destructor()
        # Bodies ask for handlers and class methods of their own: write them all.
        handlers, methods, done = [], [], set()
        while len(handlers) < len(self.bodies) or len(done) < len(self.delegates):
            if len(handlers) < len(self.bodies):
                handlers.append(self.handler_body(*self.bodies[len(handlers)]))
            else:
                funcdef = sorted(set(self.delegates) - done)[0]
                done.add(funcdef)
                methods.append(self.handler_body(funcdef, self.delegates[funcdef], method=True))
        item = self.script_class(destructor, methods)
        handlers = [line for body in handlers for line in body]
        globals_ = ["array<Item@> g_items;", "Item@ g_item = Item(0);", "Item@ g_last = Item(1);"]
        return "\n".join([HELPERS.strip()] + self.decls + globals_ + item + meddle + handlers + self.rounds +
                         main) + "\n"


def steps_of(seed):
    return random.Random(seed).randint(16, 64)


def generate(api, seed):
    """The script of `seed` and what it calls."""
    generator = Generator(api, seed)
    return generator.script(steps_of(seed)), generator.reach


def main():
    if len(sys.argv) == 5 and sys.argv[2] == "--reach":
        with open(sys.argv[1], encoding="utf-8") as f:
            api = Api(f.readlines())
        reach = Reach()
        for seed in range(int(sys.argv[3]), int(sys.argv[3]) + int(sys.argv[4])):
            reach.update(generate(api, seed)[1])
        print(reach.report(api))
        for what, names in reach.missing(api).items():
            print("never %s: %s" % (what, " ".join(names)))
        return
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        api = Api(f.readlines())
    text = generate(api, int(sys.argv[2]))[0]
    if len(sys.argv) == 4:
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
