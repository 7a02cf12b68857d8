#pragma once
// Thunks that bind typed C++ natives to AngelScript with the generic calling convention.
//
//   KyrnFunction<&Fn>()      plain function: every parameter is a script argument (factories,
//                            global functions)
//   KyrnObjLast<&Fn>()       plain function whose LAST parameter is the object the script
//                            method is called on (the client's natives, the "Script..." statics)
//   KyrnObjFirst<&Fn>()      plain function whose FIRST parameter is the object
//   KyrnMethod<&T::Fn>()     member function called on the object
//   KyrnGeneric<&Fn>()       a raw generic function void(asIScriptGeneric*), only guarded
//
// Every thunk
//   - checks the object and every non-null pointer or reference argument whose class derives
//     from TKyrnObject: a destroyed object or one of another class ends the script call with a
//     script exception instead of reaching the native;
//   - turns a C++ exception into a script exception: TKyrnScriptException keeps its text,
//     anything else gives "Caught an exception from the application". No exception ever
//     unwinds through the engine.
//
// Parameter mapping: arithmetic and enum types by value; T* for handles (T@) and for
// references; T& for references (&in, &out, &inout, const T &in); std::string by value or by
// const reference for string. A handle argument of a counted type (script object, function)
// is released by the thunk after the call: a native that keeps it adds its own reference.
// Returning a pointer returns a handle that carries the reference the native gives (none for
// the system's uncounted types; one for a script object or function). For an object of the
// system (a TKyrnObject) the thunk gives it: a handle of a counted type gets one reference, and
// an object the script owns that leaves as a handle of an uncounted type is kept by the host
// from then on, until the host ends (TKyrnObject::KeepForScript).

#include <cstddef>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"

namespace kyrn_script_detail {

KYRN_SCRIPT_EXPORT extern const char* const kAppExceptionText;   // "Caught an exception from the application"
KYRN_SCRIPT_EXPORT extern const char* const kDeadObjectText;     // a handle to a destroyed object
KYRN_SCRIPT_EXPORT extern const char* const kWrongObjectText;    // an object of another class

// Sets the script exception on the context that called the native (nothing outside a call).
KYRN_SCRIPT_EXPORT void SetScriptException(const char* text) noexcept;

// Raw check for objects of classes that do not derive from TKyrnObject.
KYRN_SCRIPT_EXPORT void CheckRawObject(const void* object);

// Checks that a script-held address of class T names a live object of class T. The address a
// script holds is the address of the object's TKyrnObject subobject (its first base), so the
// registry is asked about the raw address before anything reads the object; only a live
// TKyrnObject is then asked for its class.
template <class T>
void CheckObject(const T* object) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_base_of_v<TKyrnObject, U>) {
    const void* address = static_cast<const void*>(object);
    if (!TKyrnLiveObjects::IsLive(address)) throw TKyrnScriptException(kDeadObjectText);
    if (KyrnLiveObject<U>(address) == nullptr) throw TKyrnScriptException(kWrongObjectText);
  } else if constexpr (std::is_class_v<U>) {
    CheckRawObject(object);
  }
}

template <class T>
constexpr bool kCheckedClass =
    std::is_class_v<std::remove_cv_t<T>> &&
    std::is_base_of_v<TKyrnObject, std::remove_cv_t<T>>;

// The address an argument refers to: the referenced value of a reference parameter, the
// object of a handle, the engine's copy of an object passed by value.
KYRN_SCRIPT_EXPORT void* ArgAddress(asIScriptGeneric* gen, unsigned i);

// After a call: releases the references that counted handle arguments passed by value (script
// objects, functions) carry into the native; the native adds its own when it keeps one.
KYRN_SCRIPT_EXPORT void ReleaseHandleArgs(asIScriptGeneric* gen) noexcept;

// What a returned object carries out to the script (see the header comment).
KYRN_SCRIPT_EXPORT void HandOutObject(asIScriptGeneric* gen, TKyrnObject* object) noexcept;

// A string a native returns enters the script's memory: TKyrnScriptException when it is longer
// than one string may be or passes the script's memory budget (KyrnScriptMemory.h).
KYRN_SCRIPT_EXPORT void AdmitString(asIScriptGeneric* gen, const std::string& value);

// Reads parameter type P from argument i.
template <class P>
struct ArgReader {
  using U = std::remove_cvref_t<P>;
  static decltype(auto) Read(asIScriptGeneric* gen, unsigned i) {
    if constexpr (std::is_reference_v<P>) {
      using Ref = std::remove_reference_t<P>;
      Ref* address = static_cast<Ref*>(ArgAddress(gen, i));
      if (address == nullptr) throw TKyrnScriptException(kDeadObjectText);
      if constexpr (kCheckedClass<Ref>) CheckObject(address);
      return static_cast<P>(*address);
    } else if constexpr (std::is_pointer_v<U>) {
      U value = static_cast<U>(ArgAddress(gen, i));
      using Pointee = std::remove_pointer_t<U>;
      if constexpr (kCheckedClass<Pointee>) {
        if (value != nullptr) CheckObject(value);
      }
      return value;
    } else if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U>) {
      return U(*static_cast<U*>(gen->GetAddressOfArg(i)));
    } else {
      return U(*static_cast<U*>(ArgAddress(gen, i)));
    }
  }
};

// Reads the object the method is called on as parameter type P (T* or T&).
template <class P>
decltype(auto) ReadObject(asIScriptGeneric* gen) {
  void* raw = gen->GetObject();
  if constexpr (std::is_pointer_v<P>) {
    using T = std::remove_pointer_t<P>;
    T* object = static_cast<T*>(raw);
    if (object == nullptr) throw TKyrnScriptException(kDeadObjectText);
    CheckObject(object);
    return object;
  } else {
    static_assert(std::is_lvalue_reference_v<P>, "the object is taken as T* or T&");
    using T = std::remove_reference_t<P>;
    T* object = static_cast<T*>(raw);
    if (object == nullptr) throw TKyrnScriptException(kDeadObjectText);
    CheckObject(object);
    return static_cast<P>(*object);
  }
}

template <class R, class Call>
void CallAndReturn(asIScriptGeneric* gen, Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
  } else if constexpr (std::is_reference_v<R>) {
    gen->SetReturnAddress(const_cast<void*>(static_cast<const void*>(&call())));
  } else if constexpr (std::is_pointer_v<R>) {
    R result = call();
    if constexpr (kCheckedClass<std::remove_pointer_t<R>>) {
      HandOutObject(gen, const_cast<TKyrnObject*>(static_cast<const TKyrnObject*>(result)));
    }
    gen->SetReturnAddress(const_cast<void*>(static_cast<const void*>(result)));
  } else if constexpr (std::is_same_v<R, bool>) {
    gen->SetReturnByte(call() ? 1 : 0);
  } else if constexpr (std::is_same_v<R, float>) {
    gen->SetReturnFloat(call());
  } else if constexpr (std::is_same_v<R, double>) {
    gen->SetReturnDouble(call());
  } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
    R value = call();
    if constexpr (sizeof(R) == 1) {
      gen->SetReturnByte(static_cast<AngelScript::asBYTE>(value));
    } else if constexpr (sizeof(R) == 2) {
      gen->SetReturnWord(static_cast<AngelScript::asWORD>(value));
    } else if constexpr (sizeof(R) == 4) {
      gen->SetReturnDWord(static_cast<AngelScript::asDWORD>(value));
    } else {
      gen->SetReturnQWord(static_cast<AngelScript::asQWORD>(value));
    }
  } else if constexpr (std::is_same_v<R, std::string>) {
    std::string value = call();
    AdmitString(gen, value);
    new (gen->GetAddressOfReturnLocation()) std::string(std::move(value));
  } else {
    new (gen->GetAddressOfReturnLocation()) R(call());
  }
}

// Runs the body; turns every C++ exception into a script exception.
template <class Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (const TKyrnScriptException& error) {
    SetScriptException(error.what());
  } catch (...) {
    SetScriptException(kAppExceptionText);
  }
}

template <auto Fn>
struct FunctionThunk;
template <class R, class... A, R (*F)(A...)>
struct FunctionThunk<F> {
  template <std::size_t... I>
  static void Invoke(asIScriptGeneric* gen, std::index_sequence<I...>) {
    CallAndReturn<R>(gen, [&]() -> R { return F(ArgReader<A>::Read(gen, I)...); });
  }
  static void Call(asIScriptGeneric* gen) {
    Guarded([&] { Invoke(gen, std::index_sequence_for<A...>{}); });
    ReleaseHandleArgs(gen);
  }
};

template <auto Fn>
struct ObjLastThunk;
template <class R, class... A, R (*F)(A...)>
struct ObjLastThunk<F> {
  static_assert(sizeof...(A) >= 1, "an object-last native takes the object as its last parameter");
  using Params = std::tuple<A...>;
  static constexpr std::size_t kArgs = sizeof...(A) - 1;
  using Obj = std::tuple_element_t<kArgs, Params>;
  template <std::size_t... I>
  static void Invoke(asIScriptGeneric* gen, std::index_sequence<I...>) {
    decltype(auto) object = ReadObject<Obj>(gen);
    CallAndReturn<R>(gen, [&]() -> R {
      return F(ArgReader<std::tuple_element_t<I, Params>>::Read(gen, I)...,
               static_cast<Obj>(object));
    });
  }
  static void Call(asIScriptGeneric* gen) {
    Guarded([&] { Invoke(gen, std::make_index_sequence<kArgs>{}); });
    ReleaseHandleArgs(gen);
  }
};

template <auto Fn>
struct ObjFirstThunk;
template <class R, class O, class... A, R (*F)(O, A...)>
struct ObjFirstThunk<F> {
  template <std::size_t... I>
  static void Invoke(asIScriptGeneric* gen, std::index_sequence<I...>) {
    decltype(auto) object = ReadObject<O>(gen);
    CallAndReturn<R>(gen, [&]() -> R {
      return F(static_cast<O>(object), ArgReader<A>::Read(gen, I)...);
    });
  }
  static void Call(asIScriptGeneric* gen) {
    Guarded([&] { Invoke(gen, std::index_sequence_for<A...>{}); });
    ReleaseHandleArgs(gen);
  }
};

template <class C, class R, class... A>
struct MethodInvoker {
  template <auto F, std::size_t... I>
  static void Invoke(asIScriptGeneric* gen, std::index_sequence<I...>) {
    C* object = ReadObject<C*>(gen);
    CallAndReturn<R>(gen, [&]() -> R { return (object->*F)(ArgReader<A>::Read(gen, I)...); });
  }
};

template <auto Fn>
struct MethodThunk;
template <class C, class R, class... A, R (C::*F)(A...)>
struct MethodThunk<F> {
  static void Call(asIScriptGeneric* gen) {
    Guarded([&] {
      MethodInvoker<C, R, A...>::template Invoke<F>(gen, std::index_sequence_for<A...>{});
    });
    ReleaseHandleArgs(gen);
  }
};
template <class C, class R, class... A, R (C::*F)(A...) const>
struct MethodThunk<F> {
  static void Call(asIScriptGeneric* gen) {
    Guarded([&] {
      MethodInvoker<const C, R, A...>::template Invoke<F>(gen, std::index_sequence_for<A...>{});
    });
    ReleaseHandleArgs(gen);
  }
};

template <auto Fn>
struct GenericThunk {
  static void Call(asIScriptGeneric* gen) {
    Guarded([&] { Fn(gen); });
  }
};

// Checked cast pair between a base script type B (native class Base) and a derived D.
template <class Base, class Derived>
struct CastThunks {
  // explicit Base@ -> Derived@: null for null and for an object of another class
  static Derived* ToDerived(Base* object) {
    if (object == nullptr) return nullptr;
    return dynamic_cast<Derived*>(object);
  }
  // implicit Derived@ -> Base@: the same object
  static Base* ToBase(Derived* object) { return object; }
  // the same as object-last natives of the cast behaviours (registered as methods)
  static Derived* ToDerivedObjLast(Base* object) { return ToDerived(object); }
  static Base* ToBaseObjLast(Derived* object) { return object; }
};

}  // namespace kyrn_script_detail

template <auto Fn>
constexpr TKyrnScriptNative KyrnFunction() {
  return &kyrn_script_detail::FunctionThunk<Fn>::Call;
}
template <auto Fn>
constexpr TKyrnScriptNative KyrnObjLast() {
  return &kyrn_script_detail::ObjLastThunk<Fn>::Call;
}
template <auto Fn>
constexpr TKyrnScriptNative KyrnObjFirst() {
  return &kyrn_script_detail::ObjFirstThunk<Fn>::Call;
}
template <auto Fn>
constexpr TKyrnScriptNative KyrnMethod() {
  return &kyrn_script_detail::MethodThunk<Fn>::Call;
}
template <auto Fn>
constexpr TKyrnScriptNative KyrnGeneric() {
  return &kyrn_script_detail::GenericThunk<Fn>::Call;
}
