// The script type VideoDisplay.
#include "KyrnVideoDisplay.h"

#include <QtCore/QString>
#include <memory>

#include "KyrnBitmap.h"
#include "core/KyrnScript.h"
#include "KyrnScriptEnums.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"

TKyrnVideoDisplay::TKyrnVideoDisplay(kyrn::ui::Control* owner) : TKyrnControlOf(owner) {}

TKyrnVideoDisplay::~TKyrnVideoDisplay() {
  // Before anything else goes: a frame pushed from now on is dropped.
  Sink()->Detach();
}

void TKyrnVideoDisplay::SetFrameSize(int width, int height) { SetFrameSurfaceSize(width, height); }

int TKyrnVideoDisplay::UpdateFrame(const void* pixels) { return PushFrame(pixels); }

// A null bitmap is ignored; otherwise it gets a copy of the newest frame at the stream's size, as
// LastFrame gives it.
void TKyrnVideoDisplay::GrabLastFrame(TKyrnBitmap* frame) {
  if (frame == nullptr) return;
  const QImage last = LastFrame();
  if (last.isNull()) return;  // no frame size yet: the bitmap stays as it is
  frame->SetImage(last);
}

// Any action other than Down or Move, Up included, selects the mouse-up handler.
TKyrnEventHandler& TKyrnVideoDisplay::Handler(VideoMouseAction action) {
  switch (action) {
    case VideoMouseAction::Down:
      return m_onMouseDown;
    case VideoMouseAction::Move:
      return m_onMouseMove;
    case VideoMouseAction::Up:
    default:
      return m_onMouseUp;
  }
}

// True only when the script has assigned a function; the surface's PassOn checks this first and
// skips mapping the position otherwise.
bool TKyrnVideoDisplay::WantsVideoMouse(VideoMouseAction action) { return Handler(action).IsAssigned(); }

void TKyrnVideoDisplay::VideoMouse(VideoMouseAction action, kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift,
                                   float frameX, float frameY) {
  // When BeginCall returns nothing, no event is raised and no ShiftSet is allocated.
  auto call = Handler(action).BeginCall(static_cast<TKyrnObject*>(this));
  if (!call) return;
  // The ShiftSet lives as long as the call, which may wait for a later turn.
  auto modifiers = std::make_unique<TKyrnShiftStateSet>(shift.bits);
  // Down and Up pass the button first; Move omits it, and OnVideoMouseMove is declared with
  // MouseMoveEvent@ rather than MouseEvent@.
  if (action != VideoMouseAction::Move) call->AddArgDWord(static_cast<uint32_t>(button));
  call->AddArgObject(modifiers.get());
  call->AddArgFloat(frameX);
  call->AddArgFloat(frameY);
  std::vector<std::unique_ptr<TKyrnObject>> kept;
  kept.push_back(std::move(modifiers));
  call->Raise(TKyrnScriptFunction::Waiting::IfCallerLives, std::move(kept));
}

// Names are matched without regard to case; an unknown name gives null.
TKyrnEventHandler* TKyrnVideoDisplay::HandlerByName(const QString& name) {
  if (name.compare(QLatin1String("OnVideoMouseDown"), Qt::CaseInsensitive) == 0) return &m_onMouseDown;
  if (name.compare(QLatin1String("OnVideoMouseUp"), Qt::CaseInsensitive) == 0) return &m_onMouseUp;
  if (name.compare(QLatin1String("OnVideoMouseMove"), Qt::CaseInsensitive) == 0) return &m_onMouseMove;
  return nullptr;
}

// Serves every property accessor: the accessor's own function name, such as
// "get_OnVideoMouseDown", loses its first four characters when it starts with prefix, leaving
// "OnVideoMouseDown" to look up. An unknown name is logged through missingFormat with the name as
// its argument, and null is returned.
TKyrnEventHandler* TKyrnVideoDisplay::AccessedHandler(asIScriptGeneric* gen, const char* prefix,
                                                        const char* missingFormat) {
  auto* self = static_cast<TKyrnVideoDisplay*>(static_cast<TKyrnObject*>(gen->GetObject()));
  // A missing object raises the dead-object script exception before anything is looked up.
  if (gen->GetObject() == nullptr) throw TKyrnScriptException(kyrn_script_detail::kDeadObjectText);
  kyrn_script_detail::CheckObject(self);
  QString name = QString::fromUtf8(gen->GetFunction()->GetName());
  if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) name.remove(0, 4);
  if (TKyrnEventHandler* handler = self->HandlerByName(name)) return handler;
  if (TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine())) {
    host->LogFormat(missingFormat, name.toUtf8().constData());
  }
  return nullptr;
}

// The handle is returned with a reference added for the script; an unknown event or an unassigned
// handler returns null.
void TKyrnVideoDisplay::ScriptGetEvent(asIScriptGeneric* gen) {
  TKyrnEventHandler* handler =
      AccessedHandler(gen, "get_", "Trying to retrieve an non existing event (%s) of VideoDisplay");
  asIScriptFunction* function = handler != nullptr ? handler->GetFunction() : nullptr;
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

void TKyrnVideoDisplay::ScriptSetEvent(asIScriptGeneric* gen) {
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  // A null handle clears the handler; an unknown event is only logged.
  if (TKyrnEventHandler* handler =
          AccessedHandler(gen, "set_", "Trying to define an non existing event (%s) of VideoDisplay")) {
    handler->SetFunction(handle != nullptr ? *handle : nullptr);
  }
}

// The object comes last, as KyrnObjLast passes it.
void TKyrnVideoDisplay::ScriptGrabLastFrame(TKyrnBitmap* frame, TKyrnVideoDisplay* self) {
  self->GrabLastFrame(frame);
}

namespace {

void RegisterVideoDisplayMembers(TKyrnScriptBuildHelper& helper, const std::string& type) {
  helper.RegisterMethod(type, "void GrabLastFrame(Bitmap@ Frame)",
                        KyrnObjLast<&TKyrnVideoDisplay::ScriptGrabLastFrame>());
  // One getter and one setter serve all three properties; AccessedHandler tells them apart by the
  // accessor's name.
  const TKyrnScriptNative getter = KyrnGeneric<&TKyrnVideoDisplay::ScriptGetEvent>();
  const TKyrnScriptNative setter = KyrnGeneric<&TKyrnVideoDisplay::ScriptSetEvent>();
  helper.RegisterRefProperty(type, "OnVideoMouseDown", "MouseEvent@", getter, setter);
  helper.RegisterRefProperty(type, "OnVideoMouseUp", "MouseEvent@", getter, setter);
  helper.RegisterRefProperty(type, "OnVideoMouseMove", "MouseMoveEvent@", getter, setter);
}

}  // namespace

void TKyrnVideoDisplay::Register(TKyrnScriptInstance& instance) {
  KyrnRegisterControlType<TKyrnVideoDisplay>(KyrnBuildHelper(instance), "VideoDisplay",
                                             {.OwnMembers = &RegisterVideoDisplayMembers});
}

KYRN_GUI_REGISTRATION(kyrnGuiVideoDisplay, 10, TKyrnVideoDisplay::Register)
