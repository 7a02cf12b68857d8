// The script API of the package's core and data types, declaration by declaration: session
// scripts are written against exactly these texts, so every one must be found by the engine
// as written (types, argument order, argument names) and be usable from a script.
#include <QRegularExpression>
#include <angelscript.h>

#include "KyrnDateTime.h"
#include "KyrnScriptDataBlob.h"
#include "KyrnScriptList.h"
#include "ScriptTestFixture.h"

using namespace AngelScript;

namespace {

// Kind decides which engine lookup Find uses for a declaration, and Property entries are checked
// by the test itself.
enum class Kind { Method, Factory, Function, Property, Funcdef };

struct Declaration {
  Kind kind;
  // An empty string makes Find skip the type lookup.
  const char* type;  // owning type; empty for globals
  // The declaration exactly as the engine must find it, including its argument names.
  const char* text;
};

// Written as the scripts' authors read them. The operators of Object take "const Object &in":
// the engine refuses the plain "Object &in" form of an operator's argument.
const Declaration kDeclarations[] = {
    // Global functions and the host.
    {Kind::Function, "", "int StrToInt(string &in)"},
    {Kind::Function, "", "string IntToStr(int)"},
    {Kind::Function, "", "float StrToFloat(string &in)"},
    {Kind::Function, "", "string FloatToStr(float)"},
    {Kind::Function, "", "int StrCmp(string &in, string &in)"},
    {Kind::Function, "", "int Round(float)"},
    {Kind::Method, "ScriptInstance", "void Print(const string &in)"},
    {Kind::Method, "ScriptInstance", "URI@ GetResource(string)"},
    {Kind::Method, "ScriptInstance", "void SetDelayedEvent(int delay, NotifyEvent@)"},
    {Kind::Method, "ScriptInstance", "void SetDelayedEvent(int delay, NotifyEvent@, Object@)"},
    {Kind::Property, "", "ScriptInstance Script"},
    // Base types.
    {Kind::Method, "Object", "Object@ opAssign(const Object &in)"},
    {Kind::Method, "Object", "bool opEquals(const Object &in)"},
    {Kind::Method, "Object", "string toString()"},
    {Kind::Funcdef, "", "void NotifyEvent(Object @Caller)"},
    {Kind::Factory, "ScriptObject", "ScriptObject@ ScriptObject(Interface &ScriptObject)"},
    {Kind::Method, "ScriptObject", "Interface@ GetInterface()"},
    {Kind::Method, "ScriptObject", "bool SameAs(Interface@)"},
    {Kind::Method, "ScriptObject", "Object@ opImplCast()"},
    {Kind::Method, "Object", "ScriptObject@ opCast()"},
    // List.
    {Kind::Factory, "List", "List@ List()"},
    {Kind::Method, "List", "int IndexOf(Object@ value)"},
    {Kind::Method, "List", "bool Contains(Object@ value)"},
    {Kind::Method, "List", "Object@ Object(int index)"},
    {Kind::Method, "List", "int get_Count()"},
    {Kind::Method, "List", "void Add(Object@ value)"},
    {Kind::Method, "List", "void Remove(Object@ value)"},
    {Kind::Method, "List", "void Delete(int index)"},
    {Kind::Method, "List", "void Clear()"},
    {Kind::Method, "List", "void SetItem(int index, Object@ value)"},
    {Kind::Method, "List", "Object@ opImplCast()"},
    {Kind::Method, "Object", "List@ opCast()"},
    // DataBlob.
    {Kind::Method, "DataBlob", "void WriteInt8(int8 Value)"},
    {Kind::Method, "DataBlob", "void WriteInt16(int16 Value)"},
    {Kind::Method, "DataBlob", "void WriteInt(int Value)"},
    {Kind::Method, "DataBlob", "void WriteInt64(int64 Value)"},
    {Kind::Method, "DataBlob", "void WriteUInt8(uint8 Value)"},
    {Kind::Method, "DataBlob", "void WriteUInt16(uint16 Value)"},
    {Kind::Method, "DataBlob", "void WriteUInt(uint Value)"},
    {Kind::Method, "DataBlob", "void WriteUInt64(uint64 Value)"},
    {Kind::Method, "DataBlob", "void WriteFloat(float Value)"},
    {Kind::Method, "DataBlob", "void WriteString(string Value)"},
    {Kind::Method, "DataBlob", "void WriteDate(DateTime@ Date)"},
    {Kind::Method, "DataBlob", "void WriteTime(DateTime@ Time)"},
    {Kind::Method, "DataBlob", "void WriteMicroTime(DateTime@ MicroTime)"},
    {Kind::Method, "DataBlob", "void WriteDateTime(DateTime@ DateTime)"},
    {Kind::Method, "DataBlob", "void WriteFile(string InputFilename)"},
    {Kind::Method, "DataBlob", "int8 ReadInt8()"},
    {Kind::Method, "DataBlob", "int16 ReadInt16()"},
    {Kind::Method, "DataBlob", "int ReadInt()"},
    {Kind::Method, "DataBlob", "int64 ReadInt64()"},
    {Kind::Method, "DataBlob", "uint8 ReadUInt8()"},
    {Kind::Method, "DataBlob", "uint16 ReadUInt16()"},
    {Kind::Method, "DataBlob", "uint ReadUInt()"},
    {Kind::Method, "DataBlob", "uint64 ReadUInt64()"},
    {Kind::Method, "DataBlob", "float ReadFloat()"},
    {Kind::Method, "DataBlob", "string ReadString()"},
    {Kind::Method, "DataBlob", "DateTime@ ReadDate()"},
    {Kind::Method, "DataBlob", "DateTime@ ReadTime()"},
    {Kind::Method, "DataBlob", "DateTime@ ReadMicroTime()"},
    {Kind::Method, "DataBlob", "DateTime@ ReadDateTime()"},
    {Kind::Method, "DataBlob", "void ReadFile(string OutputFilename)"},
    {Kind::Method, "DataBlob", "void WriteFileBinary(File@ InputFile)"},
    {Kind::Method, "DataBlob", "File@ ReadFileBinary()"},
    {Kind::Method, "DataBlob", "uint64 get_Size()"},
    {Kind::Method, "DataBlob", "uint64 get_Position()"},
    {Kind::Method, "DataBlob", "bool Seek(uint64 Amount, SeekOrigin Origin)"},
    {Kind::Method, "Object", "DataBlob@ opImplCast()"},
    {Kind::Method, "DataBlob", "Object@ opImplCast()"},
    // DateTime.
    {Kind::Factory, "DateTime",
     "DateTime@ DateTime(uint16 year, uint16 month, uint16 day, uint16 hour, uint16 min, uint16 sec, uint16 msec)"},
    {Kind::Factory, "DateTime", "DateTime@ DateTime(uint16 year, uint16 month, uint16 day)"},
    {Kind::Factory, "DateTime", "DateTime@ DateTime(uint16 hour, uint16 min, uint16 sec, uint16 msec)"},
    {Kind::Factory, "DateTime", "DateTime@ DateTime()"},
    {Kind::Factory, "DateTime", "DateTime@ DateTime(DateTime@)"},
    {Kind::Method, "DateTime", "string ToString(string format)"},
    {Kind::Method, "DateTime", "string ToLocalString(string format)"},
    {Kind::Method, "DateTime", "DateTime@ ToLocalTime()"},
    {Kind::Method, "DateTime", "DateTime@ ToUniversalTime()"},
    {Kind::Method, "DateTime", "uint16 get_Year()"},
    {Kind::Method, "DateTime", "uint16 get_Month()"},
    {Kind::Method, "DateTime", "uint16 get_Day()"},
    {Kind::Method, "DateTime", "uint16 get_Hour()"},
    {Kind::Method, "DateTime", "uint16 get_Minute()"},
    {Kind::Method, "DateTime", "uint16 get_Second()"},
    {Kind::Method, "DateTime", "uint16 get_MSecond()"},
    {Kind::Method, "Object", "DateTime@ opCast()"},
    {Kind::Method, "DateTime", "Object@ opImplCast()"},
    {Kind::Function, "", "TimeCompareResult DateTimeCmp(DateTime@ value1, DateTime@ value2)"},
    // File.
    {Kind::Factory, "File", "File@ File()"},
    {Kind::Factory, "File", "File@ File(URI@ InputFile)"},
    {Kind::Method, "File", "void FreeContents()"},
    {Kind::Method, "File", "bool Save(URI@ SaveURI)"},
    {Kind::Method, "File", "bool Load(URI@ LoadURI)"},
    {Kind::Method, "File", "DataBlob@ SaveToBlob()"},
    {Kind::Method, "File", "string get_FileName()"},
    {Kind::Method, "File", "string get_Path()"},
    {Kind::Method, "Object", "File@ opImplCast()"},
    {Kind::Method, "File", "Object@ opImplCast()"},
    // URI and its filter.
    {Kind::Factory, "URIExtensionFilter", "URIExtensionFilter@ URIExtensionFilter()"},
    {Kind::Factory, "URIExtensionFilter", "URIExtensionFilter@ URIExtensionFilter(string)"},
    {Kind::Method, "URIExtensionFilter", "void AddCategory(string, string)"},
    {Kind::Method, "URIExtensionFilter", "string ToString()"},
    {Kind::Factory, "URI", "URI@ URI()"},
    {Kind::Method, "URI", "bool SelectLocalFileToOpen(URIExtensionFilter@)"},
    {Kind::Method, "URI", "bool SelectLocalFileToSave(URIExtensionFilter@)"},
    {Kind::Method, "URI", "string get_AsString()"},
    {Kind::Method, "Object", "URI@ opCast()"},
    {Kind::Method, "URI", "Object@ opImplCast()"},
};

// The argument names a declaration gives, "" for an unnamed argument.
std::vector<std::string> ArgumentNames(const std::string& text) {
  // The argument names come from the text between the first '(' and the last ')'. Each
  // comma-separated piece gives one entry, so the count of entries is always the argument count
  // the test expects.
  std::vector<std::string> names;
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  const std::string inside = text.substr(open + 1, close - open - 1);
  // "()" gives no names, which matches a parameter count of 0.
  if (inside.empty()) return names;
  // Each piece matches an optional const, a type word, an optional @, an optional & with
  // in/out/inout, another optional @, and then an optional name. "Object @Caller" gives "Caller",
  // "const Object &in" gives "", and "uint16 year" gives "year".
  static const QRegularExpression kNamed(R"(^\s*(?:const\s+)?\w+\s*@?\s*(?:&\s*(?:inout|in|out)?)?\s*@?\s*(\w*)\s*$)");
  for (const QString& argument : QString::fromStdString(inside).split(',')) {
    const QRegularExpressionMatch match = kNamed.match(argument);
    // A piece the pattern cannot read still adds an entry, "?", so the counts stay aligned and
    // only the name comparison fails.
    names.push_back(match.hasMatch() ? match.captured(1).toStdString() : "?");
  }
  return names;
}

class DeclarationTest : public ScriptHostTest {
 protected:
  // Every lookup goes to the engine that the host's build helper holds, the one that scripts
  // compile against.
  asIScriptEngine* Engine() { return Host()->BuildHelper().Engine(); }

  // The registered function that the declaration names, or null.
  asIScriptFunction* Find(const Declaration& d) {
    // The owning type is looked up only when the declaration names one, so global entries leave it
    // null.
    asITypeInfo* type = *d.type != '\0' ? Engine()->GetTypeInfoByName(d.type) : nullptr;
    switch (d.kind) {
      // A method or factory whose owning type is not registered yields null, which the test
      // reports as missing.
      case Kind::Method: return type != nullptr ? type->GetMethodByDecl(d.text) : nullptr;
      case Kind::Factory: return type != nullptr ? type->GetFactoryByDecl(d.text) : nullptr;
      case Kind::Function: return Engine()->GetGlobalFunctionByDecl(d.text);
      // A funcdef is found as a type by its name, then its signature is taken. In "void
      // NotifyEvent(Object @Caller)" the name is the text between the first blank and '(':
      // "NotifyEvent".
      case Kind::Funcdef: {
        const std::string text = d.text;
        const size_t blank = text.find(' ');
        asITypeInfo* funcdef = Engine()->GetTypeInfoByDecl(text.substr(blank + 1, text.find('(') - blank - 1).c_str());
        return funcdef != nullptr ? funcdef->GetFuncdefSignature() : nullptr;
      }
      // Properties have no function, and the test checks them by index before calling Find.
      case Kind::Property: return nullptr;
    }
    return nullptr;
  }
};

}  // namespace

// Each entry must resolve to a registered function whose parameter count and parameter names equal
// those written in the text. Unnamed arguments must stay unnamed.
TEST_F(DeclarationTest, EveryDeclarationIsRegisteredAsWritten) {
  for (const Declaration& d : kDeclarations) {
    SCOPED_TRACE(std::string(d.type) + " " + d.text);
    if (d.kind == Kind::Property) {
      // An index of 0 or more means the engine knows a global property with exactly this
      // declaration.
      EXPECT_GE(Engine()->GetGlobalPropertyIndexByDecl(d.text), 0);
      continue;
    }
    asIScriptFunction* function = Find(d);
    EXPECT_NE(function, nullptr);
    // A missing function has already failed the test. It skips the parameter checks so they add no
    // failures of their own.
    if (function == nullptr) continue;
    const std::vector<std::string> names = ArgumentNames(d.text);
    EXPECT_EQ(function->GetParamCount(), names.size());
    // Names are compared one by one only when the counts agree, so a wrong count gives one failure
    // and no run of mismatches.
    if (function->GetParamCount() != names.size()) continue;
    for (asUINT i = 0; i < names.size(); ++i) {
      const char* name = nullptr;
      function->GetParam(i, nullptr, nullptr, &name);
      // An unnamed parameter reports a null name, which is compared as "".
      EXPECT_EQ(std::string(name != nullptr ? name : ""), names[i]) << "argument " << i;
    }
  }
  if (asITypeInfo* notify = Engine()->GetTypeInfoByDecl("NotifyEvent")) {
    // The engine gives the funcdef back in its own spacing. "Object @Caller" as written comes back
    // as "Object@ Caller", with the name kept.
    EXPECT_STREQ(notify->GetFuncdefSignature()->GetDeclaration(false, false, true), "void NotifyEvent(Object@ Caller)");
  }
}

// The types that hold a script's values are counted, so that what a script drops is given
// back; every other type is a reference without counting.
TEST_F(DeclarationTest, TypesAreReferencesCountedWhereTheyHoldValuesAndEnumsHaveTheirValues) {
  // Object and ScriptInstance must be references with no count. Masking with both flags checks
  // that REF is set and also that NOCOUNT is.
  for (const char* name : {"Object", "ScriptInstance"}) {
    asITypeInfo* type = Engine()->GetTypeInfoByName(name);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->GetFlags() & (asOBJ_REF | asOBJ_NOCOUNT), asOBJ_REF | asOBJ_NOCOUNT) << name;
  }
  // What holds a script object is counted, and collected in cycles.
  asITypeInfo* wrapper = Engine()->GetTypeInfoByName("ScriptObject");
  ASSERT_NE(wrapper, nullptr);
  // ScriptObject must be counted, since NOCOUNT is absent, and marked for the garbage collector.
  EXPECT_EQ(wrapper->GetFlags() & (asOBJ_REF | asOBJ_NOCOUNT | asOBJ_GC), asOBJ_REF | asOBJ_GC);
  for (const char* name : {"DataBlob", "File", "List", "DateTime", "URI", "URIExtensionFilter"}) {
    asITypeInfo* type = Engine()->GetTypeInfoByName(name);
    ASSERT_NE(type, nullptr) << name;
    // The value-holding types must be counted references: REF present, NOCOUNT absent.
    EXPECT_EQ(type->GetFlags() & (asOBJ_REF | asOBJ_NOCOUNT), asOBJ_REF) << name;
  }
  asITypeInfo* interface = Engine()->GetTypeInfoByName("Interface");
  ASSERT_NE(interface, nullptr);
  // Interface is checked as a script object type, which is what lets a script class such as "class
  // Thing : Interface" implement it.
  EXPECT_NE(interface->GetFlags() & asOBJ_SCRIPT_OBJECT, 0u);

  struct EnumValue {
    const char* enumName;
    const char* name;
    int value;
  };
  // SeekOrigin starts at 1, so the seek cases' origins 0 and 4 are outside it. TimeCompareResult
  // uses 0 for Recent.
  const EnumValue values[] = {{"SeekOrigin", "Begin", 1},         {"SeekOrigin", "End", 2},
                              {"SeekOrigin", "Current", 3},       {"TimeCompareResult", "Old", 1},
                              {"TimeCompareResult", "Recent", 0}, {"TimeCompareResult", "Simultaneous", 2}};
  for (const EnumValue& v : values) {
    asITypeInfo* type = Engine()->GetTypeInfoByName(v.enumName);
    ASSERT_NE(type, nullptr) << v.enumName;
    bool found = false;
    // Enum values are searched by name, so a name that is missing fails through found, not through
    // an index.
    for (asUINT i = 0; i < type->GetEnumValueCount(); ++i) {
      int value = 0;
      if (std::string(type->GetEnumValueByIndex(i, &value)) == v.name) {
        found = true;
        EXPECT_EQ(value, v.value) << v.enumName << "::" << v.name;
      }
    }
    EXPECT_TRUE(found) << v.enumName << "::" << v.name;
  }
}

// The same members as a session script writes them, compiled in one module: argument types
// are given exactly (typed locals), properties read by name, casts written as scripts write
// them (explicit from Object where the cast is explicit, implicit towards Object).
TEST_F(DeclarationTest, AScriptUsingEveryMemberBuilds) {
  // Build only compiles the module and does not run it. Handler and Thing exist only so that the
  // funcdef, the delayed events and ScriptObject get real arguments.
  EXPECT_TRUE(Build(R"(
    class Thing : Interface {}
    void Handler(Object @Caller) {}
    void Members(DataBlob@ b, File@ f, URI@ u, DateTime@ d, List@ l, Object@ o) {
      int i = StrToInt("1"); string s = IntToStr(i); float x = StrToFloat("1.5"); s = FloatToStr(x);
      i = StrCmp(s, s); i = Round(x);
      Script.Print("text"); URI@ r = Script.GetResource("name");
      NotifyEvent@ n = @Handler;
      Script.SetDelayedEvent(10, n); Script.SetDelayedEvent(10, @Handler, o);
      bool same = (o == o); s = o.toString(); @o = o;
      Thing t; ScriptObject@ so = ScriptObject(t); Interface@ it = so.GetInterface(); same = so.SameAs(t);
      Object@ fromSo = so; @so = cast<ScriptObject>(fromSo);
      List@ nl = List(); i = l.IndexOf(o); same = l.Contains(o); Object@ item = l.Object(0); i = l.Count;
      l.Add(o); l.Remove(o); l.Delete(0); l.Clear(); l.SetItem(0, o); @l = cast<List>(o); @o = l;
      int8 i8 = 0; int16 i16 = 0; int64 i64 = 0; uint8 u8 = 0; uint16 u16 = 0; uint u32 = 0; uint64 u64 = 0;
      b.WriteInt8(i8); b.WriteInt16(i16); b.WriteInt(i); b.WriteInt64(i64);
      b.WriteUInt8(u8); b.WriteUInt16(u16); b.WriteUInt(u32); b.WriteUInt64(u64); b.WriteFloat(x);
      b.WriteString(s); b.WriteDate(d); b.WriteTime(d); b.WriteMicroTime(d); b.WriteDateTime(d); b.WriteFile(s);
      i8 = b.ReadInt8(); i16 = b.ReadInt16(); i = b.ReadInt(); i64 = b.ReadInt64();
      u8 = b.ReadUInt8(); u16 = b.ReadUInt16(); u32 = b.ReadUInt(); u64 = b.ReadUInt64(); x = b.ReadFloat();
      s = b.ReadString(); @d = b.ReadDate(); @d = b.ReadTime(); @d = b.ReadMicroTime(); @d = b.ReadDateTime();
      b.ReadFile(s); b.WriteFileBinary(f); @f = b.ReadFileBinary();
      u64 = b.Size; u64 = b.Position; same = b.Seek(u64, Begin) || b.Seek(u64, End) || b.Seek(u64, Current);
      DataBlob@ fromObject = o; @o = b;
      @d = DateTime(u16, u16, u16, u16, u16, u16, u16); @d = DateTime(u16, u16, u16);
      @d = DateTime(u16, u16, u16, u16); @d = DateTime(); @d = DateTime(d);
      s = d.ToString(s); s = d.ToLocalString(s); @d = d.ToLocalTime(); @d = d.ToUniversalTime();
      uint sum = d.Year + d.Month + d.Day + d.Hour + d.Minute + d.Second + d.MSecond;
      @d = cast<DateTime>(o); @o = d;
      TimeCompareResult c = DateTimeCmp(d, d); same = (c == Old || c == Recent || c == Simultaneous);
      @f = File(); @f = File(u); f.FreeContents(); same = f.Save(u) && f.Load(u);
      DataBlob@ saved = f.SaveToBlob(); s = f.FileName + f.Path;
      File@ fileFromObject = o; @o = f;
      URIExtensionFilter@ filter = URIExtensionFilter(); @filter = URIExtensionFilter(s);
      filter.AddCategory(s, s); s = filter.ToString();
      @u = URI(); same = u.SelectLocalFileToOpen(filter) || u.SelectLocalFileToSave(filter); s = u.AsString;
      @u = cast<URI>(o); @o = u;
    }
    void main() {}
  )")) << LogText().toStdString();
  // Passing also requires a log with no error lines, and no warning lines either, so an implicit
  // conversion that works only with a warning fails here.
  EXPECT_FALSE(LogText().contains(" : ERR  : ")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains(" : WARN : ")) << LogText().toStdString();
}

// The explicit casts from Object stay explicit: an Object handle does not become a DateTime,
// URI or List without cast<>.
TEST_F(DeclarationTest, CastsFromObjectToDateTimeUriAndListAreExplicit) {
  // For each type, assigning an Object handle directly must fail to compile, and the cast<> form
  // must compile.
  for (const char* type : {"DateTime", "URI", "List", "ScriptObject"}) {
    SCOPED_TRACE(type);
    // The log is emptied before each pair, so that the failing build's errors do not appear in the
    // passing build's message.
    m_raw.clear();
    EXPECT_FALSE(Build(std::string("void f(Object@ o) { ") + type + "@ t = o; }\nvoid main() {}\n"));
    EXPECT_TRUE(Build(std::string("void f(Object@ o) { ") + type + "@ t = cast<" + type + ">(o); }\nvoid main() {}\n"))
        << LogText().toStdString();
  }
}

// A client list given the common members with TKyrnList::RegisterProperties: the members are
// typed for the item type, and the list converts implicitly both ways with Object (the
// conversion from Object still checks the class).
TEST_F(DeclarationTest, ClientListMembersAndImplicitCastsWithObject) {
  // The client types are declared locally, deriving from the package's base object and list types,
  // and are registered under new script names.
  struct Camera : TKyrnObject {};
  struct CameraList : TKyrnList {};
  Camera first, second;
  CameraList cameras;
  // Only the first camera is added, so Count is 1, IndexOf(First) is 0 and IndexOf(Second) is -1.
  cameras.ScriptAdd(&first);
  TKyrnScriptInstance& i = *m_instance;
  i.RegisterObjectType("Camera");
  using ToObject = kyrn_script_detail::CastThunks<TKyrnObject, TKyrnObject>;
  // Camera gets an implicit conversion to Object, which the script needs for "Object@ other =
  // First".
  i.RegisterImplicitCast("Camera", "Object", KyrnObjLast<&ToObject::ToBaseObjLast>());
  i.RegisterObjectType("CameraList");
  // The item type name given here shapes the members, for example IndexOf takes Camera@ and the
  // item getter is "Camera@ Camera(int index)".
  TKyrnList::RegisterProperties<CameraList>(i, "CameraList", "Camera");
  // These are declared without @, so the addresses of the objects themselves are registered.
  ASSERT_TRUE(i.RegisterGlobalProperty("CameraList Cameras", &cameras));
  ASSERT_TRUE(i.RegisterGlobalProperty("Camera First", &first));
  ASSERT_TRUE(i.RegisterGlobalProperty("Camera Second", &second));

  asITypeInfo* type = Engine()->GetTypeInfoByName("CameraList");
  ASSERT_NE(type, nullptr);
  for (const char* text : {"int IndexOf(Camera@ value)", "bool Contains(Camera@ value)", "Camera@ Camera(int index)",
                           "int get_Count()", "Object@ opImplCast()"}) {
    EXPECT_NE(type->GetMethodByDecl(text), nullptr) << text;
  }
  // The implicit cast from Object to CameraList is added on Object's side.
  EXPECT_NE(Engine()->GetTypeInfoByName("Object")->GetMethodByDecl("CameraList@ opImplCast()"), nullptr);

  // "wrong" receives a Camera through Object. The implicit conversion must check the class and
  // give null rather than a typed handle.
  ASSERT_TRUE(Run(R"(
    void main() {
      Object@ o = Cameras;
      CameraList@ implicit = o;
      CameraList@ written = cast<CameraList>(o);
      Object@ other = First;
      CameraList@ wrong = other;
      Script.Print((implicit is Cameras ? 'same' : 'lost') + ' ' + (written is Cameras ? 'same' : 'lost') + ' ' +
                   (wrong is null ? 'null' : 'typed'));
      Script.Print(IntToStr(implicit.Count) + ' ' + IntToStr(implicit.IndexOf(First)) + ' ' +
                   IntToStr(implicit.IndexOf(Second)) + ' ' + (implicit.Contains(First) ? 'yes' : 'no') + ' ' +
                   (implicit.Camera(0) is First ? 'first' : 'other'));
    })")) << LogText().toStdString();
  // The first line shows that both forms of the conversion keep the same list and that the wrong
  // class gives null. The second line shows the members working on the one-item list.
  EXPECT_EQ(Printed(), QStringList({"same same null", "1 0 -1 yes first"}));
}
