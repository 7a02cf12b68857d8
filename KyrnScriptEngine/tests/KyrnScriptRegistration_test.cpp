// The client's registrations through the host, the live-object checks and native exceptions.
#include <QRegularExpression>
#include <stdexcept>

#include "KyrnScriptList.h"
#include "ScriptTestFixture.h"

namespace {

// A client type as the client would write it: a native class, object-last natives.
class Camera : public TKyrnObject {
 public:
  // Value is read and written through CameraGetValue and CameraSetValue. Id is only read, through
  // the read-only Id property and through Name.
  int value = 0;
  int id = 0;
  // Each (a, b) pair that Add receives is appended here, so a test can check both the arguments
  // that reached the native and how many times it ran.
  std::vector<std::pair<int, int>> calls;
};

// Fly is 5 rather than 1, so a script comparing Toggle's result with Fly only matches if the value
// registered as 5 crosses the native boundary unchanged.
enum class Mode : int { Walk = 0, Fly = 5 };

// Object-last natives take the script's arguments first, with the Camera the method was called on
// last; KyrnObjLast adapts them to that shape. For example, TheCamera.Add(2, 40) records (2, 40)
// and returns 42.
int CameraAdd(int a, int b, Camera* self) {
  self->calls.push_back({a, b});
  return a + b;
}
int CameraGetValue(Camera* self) { return self->value; }
void CameraSetValue(int value, Camera* self) { self->value = value; }
int CameraGetId(Camera* self) { return self->id; }
// Walk maps to Fly, and every other value maps to Walk; the camera parameter is unused.
Mode CameraFly(Mode mode, Camera*) { return mode == Mode::Walk ? Mode::Fly : Mode::Walk; }
// On a camera whose id is 3, Name('cam') gives "cam3".
std::string CameraName(const std::string& prefix, Camera* self) { return prefix + std::to_string(self->id); }
TKyrnObject* CameraToObject(Camera* self) { return self; }
// The message text must stay out of the script log: the exception test checks that only the
// generic application exception is logged.
int CameraThrow(Camera*) { throw std::runtime_error("secret detail"); }
// Cameras made here live until the script calls DestroyCamera, which lets the destroyed-object
// test hold handles to a deleted Camera.
Camera* MakeCamera() { return new Camera; }
void DestroyCamera(Camera* camera) { delete camera; }

class RegistrationTest : public ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    // The scripts read this 3 back through Id and Name ("14 3", "cam3").
    camera.id = 3;
    TKyrnScriptInstance& i = *m_instance;
    i.RegisterObjectType("Camera");
    i.RegisterMethod("Camera", "int Add(int a, int b)", KyrnObjLast<&CameraAdd>());
    i.RegisterProperty("Camera", "Value", "int", KyrnObjLast<&CameraGetValue>(), KyrnObjLast<&CameraSetValue>());
    i.RegisterReadOnlyProperty("Camera", "Id", "int", KyrnObjLast<&CameraGetId>());
    i.RegisterEnum("Mode");
    i.RegisterEnumValue("Mode", "Walk", 0);
    i.RegisterEnumValue("Mode", "Fly", 5);
    i.RegisterMethod("Camera", "Mode Toggle(Mode)", KyrnObjLast<&CameraFly>());
    i.RegisterMethod("Camera", "string Name(const string &in)", KyrnObjLast<&CameraName>());
    i.RegisterMethod("Camera", "int Explode()", KyrnObjLast<&CameraThrow>());
    i.RegisterImplicitCast("Camera", "Object", KyrnObjLast<&CameraToObject>());
    // OnChange and OnOther share one funcdef signature, yet each is its own event. The returned
    // instances let the tests raise them directly from C++.
    onChange = i.RegisterEvent("Camera", "void CameraEvent(Camera @Caller, int Code)", "OnChange");
    onOther = i.RegisterEvent("Camera", "void CameraEvent(Camera @Caller, int Code)", "OnOther");
    i.RegisterObjectType("Factory");
    // The global properties point at the fixture's members, so the script's TheCamera is camera
    // itself: script writes show up in camera.value and camera.calls.
    ASSERT_TRUE(i.RegisterGlobalProperty("Camera TheCamera", &camera));
    ASSERT_TRUE(i.RegisterGlobalProperty("Camera OtherCamera", &other));
    // KyrnFunction wraps a free function with no object parameter, unlike the KyrnObjLast methods
    // above.
    KyrnBuildHelper(i).RegisterGlobalFunction("Camera@ MakeCamera()", KyrnFunction<&MakeCamera>());
    KyrnBuildHelper(i).RegisterGlobalFunction("void DestroyCamera(Camera@)", KyrnFunction<&DestroyCamera>());
    EXPECT_EQ(LogText(), "") << "every registration is accepted";
  }

  Camera camera;
  Camera other;
  TKyrnScriptFunctionInstance* onChange = nullptr;
  TKyrnScriptFunctionInstance* onOther = nullptr;
};

TEST_F(RegistrationTest, ObjectLastMethodsPropertiesEnumsAndCasts) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Script.Print(IntToStr(TheCamera.Add(2, 40)));
      TheCamera.Value = 7;
      TheCamera.set_Value(TheCamera.get_Value() + TheCamera.Value);
      Script.Print(IntToStr(TheCamera.Value) + ' ' + IntToStr(TheCamera.Id));
      Script.Print(TheCamera.Toggle(Walk) == Fly ? 'fly' : 'walk');
      Script.Print(TheCamera.Name('cam'));
      Object@ o = TheCamera;
      Script.Print(o == TheCamera ? 'same' : 'other');
    })")) << LogText().toStdString();
  // "14 3": Value is set to 7, then set_Value(get_Value() + Value) makes it 14. This also shows
  // the accessor form and the property form reach the same natives; 3 is the id.
  EXPECT_EQ(Printed(), QStringList({"42", "14 3", "fly", "cam3", "same"}));
  // Toggle, Name and the property accessors never touch calls, so exactly one entry means Add ran
  // once.
  ASSERT_EQ(camera.calls.size(), 1u);
  EXPECT_EQ(camera.calls[0], std::make_pair(2, 40));
}

TEST_F(RegistrationTest, ReadOnlyPropertyCannotBeAssigned) {
  ASSERT_TRUE(Build("void main() {\n  int id = TheCamera.Id;\n}"));
  // The log is cleared so the regex below can only match the error from the failing build.
  m_raw.clear();
  EXPECT_FALSE(Build("void main() {\n  TheCamera.Id = 4;\n}"));
  EXPECT_GE(Log().indexOf(QRegularExpression(R"(^script \(2, \d+\) : ERR  : .+$)")), 0) << LogText().toStdString();
}

TEST_F(RegistrationTest, EventHandlersAreSharedPerTypeAndRaisedWithArguments) {
  ASSERT_TRUE(Run(R"(
    void Handler(Camera@ Caller, int Code) { Script.Print('change ' + IntToStr(Caller.Id) + ' ' + IntToStr(Code)); }
    void main() {
      Script.Print(OtherCamera.OnChange is null ? 'none' : 'set');
      @TheCamera.OnChange = @Handler;
      Script.Print(OtherCamera.OnChange is null ? 'none' : 'set');
    })")) << LogText().toStdString();
  // Only OnChange was assigned. OnOther, with the same signature on the same type, stays empty.
  EXPECT_TRUE(onChange->IsAssigned());
  EXPECT_FALSE(onOther->IsAssigned());
  other.id = 9;
  // The caller given here becomes the handler's Caller parameter, and AddArgDWord(7) becomes Code.
  // With other.id set to 9, the handler prints "change 9 7", even though the handler was assigned
  // on TheCamera.
  onChange->BeginCallWithCaller(&other);
  onChange->AddArgDWord(7);
  EXPECT_TRUE(onChange->Execute());
  EXPECT_EQ(Printed(), QStringList({"none", "set", "change 9 7"}));
  // Case does not matter in the lookup.
  EXPECT_EQ(Host()->FindEvent("camera", "ONCHANGE"), onChange);
}

// An event handler is assigned with the handle form only: the value form "c.OnChange = Handler;"
// does not build (the engine has no value assignment for function handles), so a script never
// runs believing it assigned a handler. The handle form assigns, a null handle clears.
TEST_F(RegistrationTest, EventValueAssignmentDoesNotBuildAndTheHandleFormAssignsAndClears) {
  EXPECT_FALSE(Build("void Handler(Camera@ Caller, int Code) {}\n"
                     "void main() {\n"
                     "  TheCamera.OnChange = Handler;\n"
                     "}\n"));
  EXPECT_GE(Log().indexOf(QRegularExpression(R"(^script \(3, \d+\) : ERR  : .+$)")), 0) << LogText().toStdString();
  // The failed build left no handler behind.
  EXPECT_FALSE(onChange->IsAssigned());

  ASSERT_TRUE(Run("void Handler(Camera@ Caller, int Code) { Script.Print('handled ' + IntToStr(Code)); }\n"
                  "void main() { @TheCamera.OnChange = @Handler; }"));
  ASSERT_TRUE(onChange->IsAssigned());
  onChange->BeginCallWithCaller(&camera);
  onChange->AddArgDWord(4);
  EXPECT_TRUE(onChange->Execute());
  EXPECT_TRUE(LogHas("handled 4")) << LogText().toStdString();

  ASSERT_TRUE(Run("void Handler(Camera@ Caller, int Code) {}\n"
                  "void main() { @TheCamera.OnChange = @Handler; @TheCamera.OnChange = null; }"));
  EXPECT_FALSE(onChange->IsAssigned());
  onChange->BeginCallWithCaller(&camera);
  // Executing an event that has no handler assigned returns false.
  EXPECT_FALSE(onChange->Execute());
}

TEST_F(RegistrationTest, AThrowingNativeBecomesTheApplicationException) {
  EXPECT_FALSE(Run("void main() {\n  TheCamera.Explode();\n  Script.Print('after');\n}"));
  EXPECT_TRUE(LogHas("A \"Caught an exception from the application\" exception has occured in main (script, line 2)."))
      << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("secret detail"));
  EXPECT_FALSE(LogHas("after"));
}

TEST_F(RegistrationTest, HandlesToDestroyedObjectsRaiseScriptExceptions) {
  // Each entry touches the destroyed Camera in a different way: as the object of a method, as a
  // property, as an argument, in a comparison or in a cast.
  const char* uses[] = {
      "c.Add(1, 2);",                  // the object of a client method
      "Script.Print(o.toString());",   // the object of an Object method
      "int v = c.Value;",              // a property
      "List l; l.Add(o);",             // an object argument
      "Script.Print(o == TheCamera ? 'x' : 'y');",
      "Object@ p = c;",                // the client's cast
  };
  for (const char* use : uses) {
    m_raw.clear();
    const std::string code = std::string("void main() {\n  Camera@ c = MakeCamera(); Object@ o = c;\n  DestroyCamera(c);\n  ") +
                             use + "\n  Script.Print('after');\n}";
    EXPECT_FALSE(Run(code)) << use;
    EXPECT_TRUE(LogText().contains("\"Access to a destroyed object\" exception has occured in main (script, line 4)"))
        << use << "\n" << LogText().toStdString();
    EXPECT_FALSE(LogHas("after")) << use;
  }
}

TEST_F(RegistrationTest, ExplicitCastToAnotherClassGivesNull) {
  ASSERT_TRUE(Run(R"(
    void main() {
      List l;
      Object@ o = l;
      List@ back = cast<List>(o);
      ScriptObject@ wrong = cast<ScriptObject>(o);
      Object@ none;
      List@ fromNull = cast<List>(none);
      Script.Print((back is l ? 'list' : 'lost') + ' ' + (wrong is null ? 'null' : 'typed') + ' ' +
                   (fromNull is null ? 'null' : 'typed'));
    })")) << LogText().toStdString();
  // cast<> to an unrelated class gives null, and so does a cast from a null handle.
  EXPECT_EQ(Printed(), QStringList({"list null null"}));
}

TEST_F(RegistrationTest, ClientListGetsReadMembersOnly) {
  // A local class gives this test its own TKyrnList subclass, which is registered as CameraList.
  class CameraList : public TKyrnList {};
  CameraList cameras;
  cameras.ScriptAdd(&camera);
  cameras.ScriptAdd(&other);
  m_instance->RegisterObjectType("CameraList");
  // Only read members are registered: Count, Camera(i), IndexOf and Contains. There is no Add,
  // which is why the last Build fails.
  TKyrnList::RegisterProperties<CameraList>(*m_instance, "CameraList", "Camera");
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("CameraList Cameras", &cameras));
  ASSERT_TRUE(Run(R"(
    void main() {
      Script.Print(IntToStr(Cameras.Count) + ' ' + IntToStr(Cameras.Camera(0).Id) + ' ' +
                   IntToStr(Cameras.IndexOf(OtherCamera)) + ' ' + (Cameras.Contains(TheCamera) ? 'yes' : 'no'));
      Object@ o = Cameras;
    })")) << LogText().toStdString();
  // "2 3 1 yes" comes from two items; the first item's Id is 3, OtherCamera is at index 1, and
  // TheCamera is contained.
  EXPECT_EQ(Printed(), QStringList({"2 3 1 yes"}));
  EXPECT_FALSE(Build("void main() { Cameras.Add(TheCamera); }"));
}

// Two client lists and the script's own List all convert to Object; back from Object each
// converts only to its own type, implicitly or with cast<>, and to null for the others.
TEST_F(RegistrationTest, AClientListCastFromObjectChecksItsClass) {
  class CameraList : public TKyrnList {};
  class ModelList : public TKyrnList {};
  CameraList cameras;
  ModelList models;
  m_instance->RegisterObjectType("CameraList");
  TKyrnList::RegisterProperties<CameraList>(*m_instance, "CameraList", "Camera");
  m_instance->RegisterObjectType("ModelList");
  // ModelList is registered with Object as its item type, so the two client lists differ in class,
  // not just in their item type.
  TKyrnList::RegisterProperties<ModelList>(*m_instance, "ModelList", "Object");
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("CameraList Cameras", &cameras));
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("ModelList Models", &models));
  ASSERT_TRUE(Run(R"(
    string Kind(Object@ o) {
      CameraList@ c = o;
      ModelList@ m = o;
      CameraList@ castC = cast<CameraList>(o);
      ModelList@ castM = cast<ModelList>(o);
      return (c is null ? '-' : 'C') + (m is null ? '-' : 'M') + (castC is null ? '-' : 'C') +
             (castM is null ? '-' : 'M');
    }
    void main() {
      List plain;
      Script.Print(Kind(Cameras) + ' ' + Kind(Models) + ' ' + Kind(plain) + ' ' + Kind(TheCamera) + ' ' + Kind(null));
      CameraList@ same = Cameras;
      Object@ o = Cameras;
      Script.Print(cast<CameraList>(o) is same ? 'same' : 'lost');
    })")) << LogText().toStdString();
  // Cameras gives "C-C-" and Models gives "-M-M": implicit and cast<> conversions agree and reach
  // only their own class. The plain List, a Camera and null give all nulls.
  EXPECT_EQ(Printed(), QStringList({"C-C- -M-M ---- ---- ----", "same"}));
}

}  // namespace
