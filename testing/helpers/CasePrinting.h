#pragma once
// How the case of a table shows when a parameterised test fails ("where GetParam() = ..."): by
// its name when it has one, else field by field (an enumeration by its value), and not as the
// bytes of its structure. A test file takes the printer in once, in the namespace of its case
// types, where the test framework looks for it:
//
//   using kyrn_testing::PrintTo;
//
// and names its tests by the cases' names: INSTANTIATE_TEST_SUITE_P(..., kyrn_testing::CaseName()).
// A type with a PrintTo or an operator<< of its own keeps it.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace kyrn_testing {

// A type the printer may look into: complete where it is printed. A source may see only the
// declaration of a type that another test prints (a unity build groups many sources, so the
// printer taken in by one serves the others), and the type traits below must not meet it.
template <class T>
concept CompleteType = requires { sizeof(T); };

// A case of a table with a name of its own: a text member `name`.
template <class Case>
concept NamedCase = CompleteType<Case> && requires(const Case& c) { std::string_view(c.name); };

namespace case_fields {

// Stands for any field in a test of how many initialisers a case takes; never made.
struct AnyField {
  template <class T>
  operator T() const;
};

// The fields of an aggregate (up to kMost; a C array field counts as its elements, so a case
// holds std::array instead).
inline constexpr std::size_t kMost = 8;
template <class Case, class... Fields>
constexpr std::size_t Count() {
  if constexpr (sizeof...(Fields) > kMost) {
    return sizeof...(Fields);
  } else if constexpr (requires { Case{Fields{}..., AnyField{}}; }) {
    return Count<Case, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}

template <class Field>
void PrintField(const Field& field, std::ostream* os) {
  if constexpr (requires { field.target_type(); }) {
    *os << "(code)";  // a std::function
  } else if constexpr (std::is_enum_v<Field>) {
    *os << static_cast<std::underlying_type_t<Field>>(field);
  } else {
    *os << ::testing::PrintToString(field);
  }
}

template <class... Fields>
void PrintAll(std::ostream* os, const Fields&... fields) {
  const char* separator = "{ ";
  ((*os << separator, PrintField(fields, os), separator = ", "), ...);
  *os << " }";
}

}  // namespace case_fields

// A case without a name, printed field by field.
template <class Case>
concept FieldCase = CompleteType<Case> && std::is_aggregate_v<Case> && std::is_class_v<Case> && !NamedCase<Case> &&
                    !requires(std::ostream& os, const Case& c) { os << c; } &&
                    case_fields::Count<Case>() >= 1 && case_fields::Count<Case>() <= case_fields::kMost;

// A scoped enumeration, a case's field or a parameter of its own, shows its value.
template <class Enum>
  requires std::is_enum_v<Enum>
void PrintTo(const Enum& value, std::ostream* os) {
  *os << +static_cast<std::underlying_type_t<Enum>>(value);
}

// A case whose table leaves the name out (a null pointer) shows as "(unnamed)".
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  if constexpr (std::is_pointer_v<std::decay_t<decltype(c.name)>>) {
    if (c.name == nullptr) {
      *os << "(unnamed)";
      return;
    }
  }
  *os << std::string_view(c.name);
}

template <FieldCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  constexpr std::size_t n = case_fields::Count<Case>();
  using case_fields::PrintAll;
  if constexpr (n == 1) {
    const auto& [a] = c;
    PrintAll(os, a);
  } else if constexpr (n == 2) {
    const auto& [a, b] = c;
    PrintAll(os, a, b);
  } else if constexpr (n == 3) {
    const auto& [a, b, d] = c;
    PrintAll(os, a, b, d);
  } else if constexpr (n == 4) {
    const auto& [a, b, d, e] = c;
    PrintAll(os, a, b, d, e);
  } else if constexpr (n == 5) {
    const auto& [a, b, d, e, f] = c;
    PrintAll(os, a, b, d, e, f);
  } else if constexpr (n == 6) {
    const auto& [a, b, d, e, f, g] = c;
    PrintAll(os, a, b, d, e, f, g);
  } else if constexpr (n == 7) {
    const auto& [a, b, d, e, f, g, h] = c;
    PrintAll(os, a, b, d, e, f, g, h);
  } else {
    const auto& [a, b, d, e, f, g, h, i] = c;
    PrintAll(os, a, b, d, e, f, g, h, i);
  }
}

// The name of the test of each case, for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <NamedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace kyrn_testing
