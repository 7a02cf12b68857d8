#include "KyrnScriptGUIControls.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include <kyrn_toolkit/ControlPart.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/TextCap.h>

#include "gui/KyrnControlBudget.h"
#include "gui/KyrnControlNativeBytes.h"
#include "core/KyrnScript.h"
#include "core/KyrnScriptEndSteps.h"
#include "KyrnScriptGUICommon.h"
#include "KyrnScriptHeldText.h"
#include "core/KyrnScriptTimeLimit.h"

using namespace AngelScript;
using kyrn::ui::Control;

namespace {

// The items a control makes for itself in its scene (the proxy of its widget, a viewport) take
// their storage where the script's objects take theirs, right above the control they belong to,
// so that deleting many controls shifts no others in the scene (kyrn_toolkit/ControlPart.h).
[[maybe_unused]] const bool kControlPartsBesideTheirControls =
    (kyrn::ui::setControlPartStorage(&TKyrnLiveObjects::Allocate, &TKyrnLiveObjects::Release), true);

}  // namespace

// ---- TKyrnControl ------------------------------------------------------------------------------

std::string TKyrnControl::ScriptClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  const size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  if (name.rfind("TKyrn", 0) == 0) name.erase(0, 5);
  return name;
}

TKyrnControl* TKyrnControl::FromUi(Control* control) { return dynamic_cast<TKyrnControl*>(control); }

namespace {

// The engine user-data slot that holds a script's control budget ("KYCB"). The controls share
// it with the engine, so a control that outlives its engine still has one to give back to.
constexpr AngelScript::asPWORD kControlBudgetSlot = 0x4B594342;

void ReleaseControlBudget(asIScriptEngine* engine) {
  delete static_cast<std::shared_ptr<TKyrnControlBudget>*>(engine->GetUserData(kControlBudgetSlot));
}

}  // namespace

std::shared_ptr<TKyrnControlBudget> KyrnRunningScriptBudget() {
  asIScriptContext* context = asGetActiveContext();
  if (context == nullptr) return nullptr;
  asIScriptEngine* engine = context->GetEngine();
  auto* budget = static_cast<std::shared_ptr<TKyrnControlBudget>*>(engine->GetUserData(kControlBudgetSlot));
  if (budget == nullptr) {
    budget = new std::shared_ptr<TKyrnControlBudget>(std::make_shared<TKyrnControlBudget>());
    engine->SetUserData(budget, kControlBudgetSlot);
    engine->SetEngineUserDataCleanupCallback(&ReleaseControlBudget, kControlBudgetSlot);
  }
  return *budget;
}

namespace {

// The controls from `control` up to the outermost one (0 for none), as the control keeps it.
int NestingDepthOf(const Control* control) { return control != nullptr ? control->nestingDepth() : 0; }

// The levels of controls from `control` down to its deepest child (1 without children),
// counted up to `limit` + 1. Walked level by level from a list, not on the native stack.
int NestingHeightOf(const Control& control, int limit) {
  std::vector<const Control*> level{&control};
  std::vector<const Control*> next;
  int height = 0;
  while (!level.empty() && height <= limit) {
    ++height;
    next.clear();
    for (const Control* c : level) {
      for (int i = 0; i < c->controlCount(); ++i) next.push_back(c->controlAt(i));
    }
    level.swap(next);
  }
  return height;
}

[[noreturn]] void ThrowTooDeep() {
  throw TKyrnScriptException("Controls cannot be nested more than " + std::to_string(kKyrnMaxControlDepth) +
                             " deep");
}

}  // namespace

TKyrnControl::~TKyrnControl() {
  if (m_budget != nullptr) --m_budget->Held;
}

void TKyrnControl::CheckNesting(const Control& control, const Control* parent) {
  if (parent == nullptr) return;
  const int above = NestingDepthOf(parent);
  if (above >= kKyrnMaxControlDepth || above + NestingHeightOf(control, kKyrnMaxControlDepth - above) >
                                           kKyrnMaxControlDepth) {
    ThrowTooDeep();
  }
  TKyrnControlEffects::CheckNesting(control, *parent);
}

void TKyrnControl::BindUi(Control* control) {
  // A new control has no children yet: it is shown inside its owner, one level below it.
  if (NestingDepthOf(control->owner()) >= kKyrnMaxControlDepth) ThrowTooDeep();
  std::shared_ptr<TKyrnControlBudget> budget = KyrnRunningScriptBudget();
  if (budget != nullptr && budget->Held >= kKyrnMaxScriptControls) {
    throw TKyrnScriptException("A script cannot hold more than " + std::to_string(kKyrnMaxScriptControls) +
                               " controls");
  }
  ScriptCharge(&m_ui).Resize(KyrnControlNativeBytes(*control));
  m_ui = control;
  if (budget != nullptr) {
    ++budget->Held;
    m_budget = std::move(budget);
  }
}

void TKyrnTextControl::KeepText(const QString& text) {
  kyrn::ui::TextControl& ui = UiText();
  KyrnKeepTextIn(
      ScriptCharge(&kKyrnHeldText), text, kyrn::ui::k_maxControlTextLength, [&]() -> const QString& { return ui.text(); },
      [&](const QString& kept) { ui.setText(kept); }, kKyrnLaidOutText);
}

// ---- TKyrnContainer ----------------------------------------------------------------------------

TKyrnContainer::TKyrnContainer(Control* owner) : TKyrnControlOf(owner) {}

TKyrnContainer::~TKyrnContainer() = default;

TKyrnWindow* TKyrnContainer::Window() const { return static_cast<TKyrnWindow*>(m_window.data()); }

void TKyrnContainer::SetWindow(TKyrnWindow* window) { m_window = static_cast<kyrn::ui::Window*>(window); }

TKyrnContainer* TKyrnContainer::Factory(TKyrnControl& parent) { return new TKyrnContainer(&parent.Ui()); }

void TKyrnContainer::ScriptSetBackground(uint8_t radius, uint32_t fillColor, TKyrnContainer* self) {
  self->setBackground(radius, fillColor);
}

void TKyrnContainer::ScriptSetBackgroundAndBorder(uint8_t radius, uint32_t fillColor, int borderWidth,
                                                  uint32_t borderColor, TKyrnContainer* self) {
  self->setBackgroundAndBorder(radius, fillColor, borderWidth, borderColor);
}

TKyrnWindow* TKyrnContainer::ScriptGetWindow(TKyrnContainer* self) { return self->Window(); }

// The new window opens centred on the main window (TKyrnWindow ties every script window to it).
TKyrnWindow* TKyrnContainer::ScriptCreateChildWindow(TKyrnContainer*) { return new TKyrnWindow(); }

namespace {

void RegisterBackground(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterMethod(type, "void SetBackground(uint8 radius, Color FillColor)",
                   KyrnObjLast<&TKyrnContainer::ScriptSetBackground>());
  h.RegisterMethod(type,
                   "void SetBackgroundAndBorder(uint8 Radius, Color FillColor, int BorderWidth, Color BorderColor)",
                   KyrnObjLast<&TKyrnContainer::ScriptSetBackgroundAndBorder>());
}

}  // namespace

void TKyrnContainer::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  KyrnRegisterControlType<TKyrnContainer>(h, "Container", {.OwnMembers = &RegisterBackground});

  const std::string type = "WindowContainer";
  h.RegisterType(type);
  h.RegisterReadOnlyProperty(type, "Window", "Window@", KyrnObjLast<&ScriptGetWindow>());
  h.RegisterMethod(type, "Window@ CreateChildWindow()", KyrnObjLast<&ScriptCreateChildWindow>());
  KyrnRegisterWindowContainerMembers<TKyrnContainer>(h, type);
  KyrnRegisterSetEffect(h, type);
  h.RegisterCasts<TKyrnControl, TKyrnContainer>("Control", type);
  h.RegisterReadOnlyProperty("Window", "Container", "WindowContainer@",
                             KyrnObjLast<&TKyrnWindow::ScriptGetContainer>());
}

// ---- TKyrnWindow -------------------------------------------------------------------------------

namespace {

QPointer<Control>& MainFormSource() {
  static QPointer<Control> source;
  return source;
}

// Every script window alive, in the order they were made.
std::vector<TKyrnWindow*>& LiveWindows() {
  static auto* windows = new std::vector<TKyrnWindow*>;
  return *windows;
}

// The application's end frees the windows still open, while the application still works.
void FreeWindowsAtTheEnd() {
  static bool connected = false;
  QCoreApplication* application = QCoreApplication::instance();
  if (connected || application == nullptr) return;
  connected = true;
  QObject::connect(application, &QCoreApplication::aboutToQuit, [] { TKyrnWindow::FreeWindowsOf(nullptr); });
}

constexpr int kFallbackWidth = 720;
constexpr int kFallbackHeight = 480;

// The largest size of a script window: the primary screen's available area (the fallback size
// without a screen).
QSize LargestWindowSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize available = screen != nullptr ? screen->availableSize() : QSize();
  return available.isEmpty() ? QSize(kFallbackWidth, kFallbackHeight) : available;
}

// What a window of `width` x `height` holds while it shows: its backing store's pixels, 4 bytes
// each, at `ratio` device pixels a pixel each way.
size_t ShownBufferBytes(int width, int height, double ratio) {
  const double pixels = double(std::max(0, width)) * double(std::max(0, height)) * ratio * ratio;
  return size_t(pixels) * 4;
}

}  // namespace

TKyrnWindow::TKyrnWindow() {
  Build();
  const QSize screen = kyrn::ui::Window::screenSize();
  if (screen.width() > 0 && screen.height() > 0) {
    Resize(screen.width() - 100, screen.height() - 100);
  } else {
    Resize(kFallbackWidth, kFallbackHeight);
  }
}

TKyrnWindow::TKyrnWindow(const TKyrnWindow* parent) {
  Build();
  if (parent != nullptr) {
    Resize(parent->width(), parent->height());
    setLeft(parent->left());
    setTop(parent->top());
  }
}

TKyrnWindow::~TKyrnWindow() {
  std::erase(LiveWindows(), this);
  onShow = nullptr;
  onClose = nullptr;
}

void TKyrnWindow::Build() {
  // The window belongs to the host whose script opens it; the application's end frees the
  // ones left (freeing them later, with the application object, would find no application).
  if (asIScriptContext* context = asGetActiveContext()) m_engine = context->GetEngine();
  if (m_engine != nullptr && std::ranges::count_if(LiveWindows(), [this](const TKyrnWindow* window) {
                               return window->m_engine == m_engine;
                             }) >= kKyrnMaxScriptWindows) {
    throw TKyrnScriptException("A script cannot hold more than " + std::to_string(kKyrnMaxScriptWindows) +
                               " windows");
  }
  // Its widgets, scene and window of the window system, measured some 78 KB beside the pixel
  // buffer charged while it shows (KyrnScriptMeasuredCharges_test).
  ScriptCharge(this).Resize(size_t(84) << 10);
  LiveWindows().push_back(this);
  FreeWindowsAtTheEnd();
  m_content = new TKyrnContainer(content());
  m_content->setAlign(kyrn::ui::Align::Client);
  m_content->SetWindow(this);
  m_content->FixInPlace();
  m_content->realign();
  // Above the main window, without a taskbar entry of its own, centred on it unless placed.
  setOwner(MainFormWidget());
  onShow = [this](kyrn::ui::Window&) {
    if (auto call = m_onShow.BeginCall(static_cast<TKyrnObject*>(this))) call->Raise();
  };
  onClose = [this](kyrn::ui::Window&) {
    uint8_t action = static_cast<uint8_t>(kyrn::ui::CloseAction::Free);
    if (auto call = m_onClose.BeginCall(static_cast<TKyrnObject*>(this))) {
      uint8_t result = action;
      if (call->ExecuteByte(result)) action = result;
    }
    if (action != static_cast<uint8_t>(kyrn::ui::CloseAction::None)) HoldBuffer(false, 0, 0);
    return static_cast<kyrn::ui::CloseAction>(action);
  };
}

void TKyrnWindow::Resize(int width, int height) {
  const QSize largest = LargestWindowSize();
  width = std::min(width, largest.width());
  height = std::min(height, largest.height());
  if (isShown()) HoldBuffer(true, width, height);
  setSize(width, height);
}

void TKyrnWindow::HoldBuffer(bool shown, int width, int height) {
  const size_t bytes = shown ? ShownBufferBytes(width, height, widget()->devicePixelRatioF()) : 0;
  ScriptCharge(&m_bufferBytes).Resize(bytes);
  m_bufferBytes = bytes;
}

void TKyrnWindow::Unhook() {
  onShow = nullptr;
  onClose = nullptr;
  m_onShow.SetFunction(nullptr);
  m_onClose.SetFunction(nullptr);
}

void TKyrnWindow::FreeWindowsOf(asIScriptEngine* engine) {
  std::vector<QPointer<QObject>> doomed;
  for (TKyrnWindow* window : LiveWindows()) {
    if (engine == nullptr || window->m_engine == engine) doomed.emplace_back(static_cast<kyrn::ui::Window*>(window));
  }
  // What a handler let go may end a script object, whose destructor runs script code.
  for (const QPointer<QObject>& window : doomed) {
    if (auto* alive = static_cast<kyrn::ui::Window*>(window.data())) static_cast<TKyrnWindow*>(alive)->Unhook();
  }
  // Newest first. Closing them runs no script: their own handlers are off, and those of
  // their controls find the host going (TKyrnEventHandler::BeginCall).
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) delete it->data();
}

void TKyrnWindow::SetMainFormSource(Control* control) { MainFormSource() = control; }

QWidget* TKyrnWindow::MainFormWidget() {
  Control* source = MainFormSource().data();
  QGraphicsScene* scene = source != nullptr ? source->scene() : nullptr;
  if (scene == nullptr || scene->views().isEmpty()) return nullptr;
  return scene->views().first()->window();
}

TKyrnWindow* TKyrnWindow::Factory(TKyrnWindow* parent) {
  if (parent == nullptr) throw TKyrnScriptException("A new window needs the window it copies its size from");
  return new TKyrnWindow(parent);
}

void TKyrnWindow::ScriptShow(TKyrnWindow* self) {
  // A script that is ending (its host closed) opens no window: nobody would close it. Its
  // hidden windows go with the host.
  if (TKyrnScript* host = TKyrnScript::Active(); host != nullptr && host->IsClosing()) {
    host->Log("The script is ending: no window opens any more.");
    return;
  }
  self->HoldBuffer(true, self->width(), self->height());
  self->show();
}
int TKyrnWindow::ScriptShowModal(TKyrnWindow* self) {
  // Closed with its host, the window asks no script: it goes as if closed without OnClose, also
  // when the wait runs inside its own OnClose (which would refuse a close nested in it).
  const QPointer<kyrn::ui::Window> window(self);
  const TKyrnScriptUserWait wait([window] {
    if (window) window->closeWithoutAsking();
  });
  if (!wait.MayWait()) return self->modalResult();
  self->HoldBuffer(true, self->width(), self->height());
  return self->showModal();
}
void TKyrnWindow::ScriptClose(TKyrnWindow* self) { self->close(); }
int TKyrnWindow::ScriptGetLeft(TKyrnWindow* self) { return self->left(); }
void TKyrnWindow::ScriptSetLeft(int value, TKyrnWindow* self) { self->setLeft(value); }
int TKyrnWindow::ScriptGetTop(TKyrnWindow* self) { return self->top(); }
void TKyrnWindow::ScriptSetTop(int value, TKyrnWindow* self) { self->setTop(value); }
int TKyrnWindow::ScriptGetWidth(TKyrnWindow* self) { return self->width(); }
void TKyrnWindow::ScriptSetWidth(int value, TKyrnWindow* self) { self->Resize(value, self->height()); }
int TKyrnWindow::ScriptGetHeight(TKyrnWindow* self) { return self->height(); }
void TKyrnWindow::ScriptSetHeight(int value, TKyrnWindow* self) { self->Resize(self->width(), value); }
std::string TKyrnWindow::ScriptGetTitle(TKyrnWindow* self) { return self->caption().toUtf8().toStdString(); }
void TKyrnWindow::ScriptSetTitle(const std::string& value, TKyrnWindow* self) {
  KyrnKeepTextIn(
      self->ScriptCharge(&kKyrnHeldCaption), QString::fromUtf8(value.data(), qsizetype(value.size())),
      kyrn::ui::k_maxControlTextLength,
      [self] { return self->caption(); }, [self](const QString& kept) { self->setCaption(kept); });
}
void TKyrnWindow::ScriptSetSize(int width, int height, TKyrnWindow* self) { self->Resize(width, height); }
TKyrnContainer* TKyrnWindow::ScriptGetContainer(TKyrnWindow* self) { return self->Content(); }

namespace {

TKyrnEventHandler* WindowEvent(asIScriptGeneric* gen, const char* prefix, const char* missingFormat) {
  auto* self = static_cast<TKyrnWindow*>(gen->GetObject());
  if (self == nullptr) throw TKyrnScriptException(kyrn_script_detail::kDeadObjectText);
  kyrn_script_detail::CheckObject(self);
  QString name = QString::fromUtf8(gen->GetFunction()->GetName());
  if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) name.remove(0, 4);
  if (name.compare(QLatin1String("OnShow"), Qt::CaseInsensitive) == 0) return &self->OnShowHandler();
  if (name.compare(QLatin1String("OnClose"), Qt::CaseInsensitive) == 0) return &self->OnCloseHandler();
  if (TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine())) {
    host->LogFormat(missingFormat, name.toUtf8().constData());
  }
  return nullptr;
}

void GetWindowEvent(asIScriptGeneric* gen) {
  TKyrnEventHandler* holder = WindowEvent(gen, "get_", "Trying to retrieve an non existing event (%s) of Window");
  asIScriptFunction* function = holder != nullptr ? holder->GetFunction() : nullptr;
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

void SetWindowEvent(asIScriptGeneric* gen) {
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  if (TKyrnEventHandler* holder = WindowEvent(gen, "set_", "Trying to define an non existing event (%s) of Window")) {
    holder->SetFunction(handle != nullptr ? *handle : nullptr);
  }
}

}  // namespace

void TKyrnWindow::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  const std::string type = "Window";
  h.RegisterType(type);
  h.RegisterFactory(type, "Window@ Window(Window @Parent)", KyrnFunction<&Factory>());
  h.RegisterMethod(type, "void Show()", KyrnObjLast<&ScriptShow>());
  h.RegisterMethod(type, "int ShowModal()", KyrnObjLast<&ScriptShowModal>());
  h.RegisterMethod(type, "void Close()", KyrnObjLast<&ScriptClose>());
  h.RegisterProperty(type, "Left", "int", KyrnObjLast<&ScriptGetLeft>(), KyrnObjLast<&ScriptSetLeft>());
  h.RegisterProperty(type, "Top", "int", KyrnObjLast<&ScriptGetTop>(), KyrnObjLast<&ScriptSetTop>());
  h.RegisterProperty(type, "Width", "int", KyrnObjLast<&ScriptGetWidth>(), KyrnObjLast<&ScriptSetWidth>());
  h.RegisterProperty(type, "Height", "int", KyrnObjLast<&ScriptGetHeight>(), KyrnObjLast<&ScriptSetHeight>());
  h.RegisterRefProperty(type, "Title", "string", KyrnObjLast<&ScriptGetTitle>(), KyrnObjLast<&ScriptSetTitle>());
  h.RegisterMethod(type, "void SetSize(int width, int height)", KyrnObjLast<&ScriptSetSize>());
  h.RegisterCasts<TKyrnObject, TKyrnWindow>("Object", type);
  h.RegisterEnum("CloseAction");
  h.RegisterEnumValue("CloseAction", "None", 0);
  h.RegisterEnumValue("CloseAction", "Hide", 1);
  h.RegisterEnumValue("CloseAction", "Normal", 2);
  h.RegisterFuncdef("CloseAction CloseEvent(Control @Caller)");
  h.RegisterRefProperty(type, "OnShow", "NotifyEvent@", KyrnGeneric<&GetWindowEvent>(), KyrnGeneric<&SetWindowEvent>());
  h.RegisterRefProperty(type, "OnClose", "CloseEvent@", KyrnGeneric<&GetWindowEvent>(), KyrnGeneric<&SetWindowEvent>());
}

namespace {

// The host's end frees the script's windows and takes its handlers from the controls through
// these (the host sits below the GUI).
const bool kyrnGuiEndStepsSet = [] {
  KyrnScriptEndSteps().FreeWindows = &TKyrnWindow::FreeWindowsOf;
  KyrnScriptEndSteps().ReleaseHandlers = &TKyrnEventHandler::ReleaseAll;
  return true;
}();

}  // namespace
