#pragma once
// A table of a library's entry points bound by name at run time, declared from an X-macro list
// of the names: one function pointer per name, typed from the library's own declaration and
// empty at first, and ForEachEntry(table, visit), which calls visit(name, entry) for every
// entry in list order (the binding order).
//
// KYRN_LIBRARY_TABLE_BODY_WITH_OPTIONAL(LIST, OPTIONAL) adds the entries of a second list that
// the table binds where the library has them and leaves empty where it has not (a later
// library's additions the program does without): ForEachOptionalEntry visits those.

#define KYRN_LIBRARY_TABLE_FIELD(name) decltype(&::name) name = nullptr;
#define KYRN_LIBRARY_TABLE_VISIT(name) visit(#name, table.name);
#define KYRN_LIBRARY_TABLE_NO_ENTRIES(X)

#define KYRN_LIBRARY_TABLE_BODY_WITH_OPTIONAL(LIST, OPTIONAL)            \
  LIST(KYRN_LIBRARY_TABLE_FIELD)                                         \
  OPTIONAL(KYRN_LIBRARY_TABLE_FIELD)                                     \
  template <class Table, class Visit>                                    \
  static void ForEachEntry(Table& table, Visit&& visit) {                \
    LIST(KYRN_LIBRARY_TABLE_VISIT)                                       \
  }                                                                      \
  template <class Table, class Visit>                                    \
  static void ForEachOptionalEntry([[maybe_unused]] Table& table,        \
                                   [[maybe_unused]] Visit&& visit) {     \
    OPTIONAL(KYRN_LIBRARY_TABLE_VISIT)                                   \
  }

#define KYRN_LIBRARY_TABLE_BODY(LIST) KYRN_LIBRARY_TABLE_BODY_WITH_OPTIONAL(LIST, KYRN_LIBRARY_TABLE_NO_ENTRIES)
