#pragma once
// A table of a library's entry points bound by name at run time, declared from an X-macro list
// of the names: one function pointer per name, typed from the library's own declaration and
// empty at first, and ForEachEntry(table, visit), which calls visit(name, entry) for every
// entry in list order (the binding order).

#define KYRN_LIBRARY_TABLE_FIELD(name) decltype(&::name) name = nullptr;
#define KYRN_LIBRARY_TABLE_VISIT(name) visit(#name, table.name);

#define KYRN_LIBRARY_TABLE_BODY(LIST)                                    \
  LIST(KYRN_LIBRARY_TABLE_FIELD)                                         \
  template <class Table, class Visit>                                    \
  static void ForEachEntry(Table& table, Visit&& visit) {                \
    LIST(KYRN_LIBRARY_TABLE_VISIT)                                       \
  }
