/*
 * Exposes the graphics library to scripts as GraphicComposer and GraphicObject. A composer owns a
 * library canvas (m_canvas), a render bitmap, and one wrapper in m_objects for each library object
 * it made or loaded. Natives that can change the drawing are registered through NotifyingNative,
 * which holds the composer for the script while they run, and they raise OnChange through
 * NotifyChange unless the composer is locked. Memory is charged to the script through
 * ScriptCharge, keyed by member address: the canvas charge covers the pixels plus the objects of a
 * loaded drawing, and each created object charges its record and its points.
 */
#include "KyrnScriptGraphics.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "KyrnBitmap.h"
#include "KyrnGraphicsLibrary.h"
#include "KyrnLibrary.h"
#include "core/KyrnScript.h"
#include "KyrnScriptCallClock.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptDataBlob.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptHeldText.h"

namespace {

// Thrown by ScriptLoadFromBlob and ScriptCreateBitmap when the script passes a null handle.
const char* const kNullArgumentText = "Null pointer access";

// The composer a native raises OnChange of: the one it is called on, or its object's.
TKyrnGraphicComposer& NotifiedComposer(TKyrnGraphicComposer* composer) { return *composer; }
// Overload resolution on the type of the native's last parameter picks this one for object
// methods, which notify the composer that holds the object.
TKyrnGraphicComposer& NotifiedComposer(TKyrnGraphicComposerObject* object) { return *object->Composer(); }

// A native that may raise OnChange (its last parameter the composer or object it is called
// on), run with the composer held for the script: a handler that drops the script's last
// handle to the composer frees neither it nor its objects under the native; they go after.
template <auto Native>
struct HoldingItsComposer;
// Deducing R and Params from the function pointer gives Call exactly Native's signature, so it can
// be registered like the native itself.
template <class R, class... Params, R (*Native)(Params...)>
struct HoldingItsComposer<Native> {
  static R Call(Params... params) {
    // std::tie builds a tuple of references to the parameters, so the last one (index count minus
    // one) is reachable whatever their number. The hold lasts until Native returns.
    const TKyrnHeldWhileScriptRuns held(NotifiedComposer(std::get<sizeof...(Params) - 1>(std::tie(params...))));
    return Native(params...);
  }
};

// The thunk of such a native.
template <auto Native>
TKyrnScriptNative NotifyingNative() {
  // KyrnObjLast makes the thunk for a function whose object comes last; here that function is the
  // holding wrapper's Call.
  return KyrnObjLast<&HoldingItsComposer<Native>::Call>();
}

// A script property read and written through a getter/setter pair of the library table, on
// the handle of Self (an object or a canvas); a write then tells Self (PropertyWritten).
template <class Self, auto Get, auto Set>
struct LibraryProperty {
  using Value = std::invoke_result_t<decltype(kyrn_graphics_api.*Get), decltype(std::declval<Self&>().Handle())>;
  static Value Read(Self* self) { return (kyrn_graphics_api.*Get)(self->Handle()); }
  static void Write(Value value, Self* self) {
    (kyrn_graphics_api.*Set)(self->Handle(), value);
    // For a GraphicObject this raises its composer's OnChange
    // (TKyrnGraphicComposerObject::PropertyWritten).
    self->PropertyWritten();
  }
};

// Only Write is wrapped to hold the composer, because only a write can raise OnChange; Read goes
// through the plain object-last thunk.
template <class Self, auto Get, auto Set>
void RegisterLibraryProperty(TKyrnScriptBuildHelper& h, const std::string& type, const char* name,
                             const char* valueType) {
  using Property = LibraryProperty<Self, Get, Set>;
  // A write to an object's property notifies.
  h.RegisterProperty(type, name, valueType, KyrnObjLast<&Property::Read>(), NotifyingNative<&Property::Write>());
}

// The three style properties, on objects and on the canvas's current settings alike.
template <class Self, auto GetLine, auto SetLine, auto GetWidth, auto SetWidth, auto GetFill, auto SetFill>
void RegisterStyleProperties(TKyrnScriptBuildHelper& h, const std::string& type) {
  RegisterLibraryProperty<Self, GetLine, SetLine>(h, type, "LineColor", "Color");
  RegisterLibraryProperty<Self, GetWidth, SetWidth>(h, type, "LineWidth", "float");
  RegisterLibraryProperty<Self, GetFill, SetFill>(h, type, "FillColor", "Color");
}

// The generic convention hands over the object as void*, and it is cast through TKyrnObject, the
// type it was registered under. A null object throws before CheckObject validates a live one.
TKyrnGraphicComposer* CheckedComposer(asIScriptGeneric* gen) {
  auto* self = static_cast<TKyrnGraphicComposer*>(static_cast<TKyrnObject*>(gen->GetObject()));
  if (self == nullptr) throw TKyrnScriptException(kyrn_script_detail::kDeadObjectText);
  kyrn_script_detail::CheckObject(self);
  return self;
}

// The reference added here is the one the returned handle carries to the script; when no handler
// is set, the script reads null.
void GetOnChange(asIScriptGeneric* gen) {
  asIScriptFunction* function = CheckedComposer(gen)->OnChangeHandler().GetFunction();
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

// Argument 0 is the address of the handle; a null address or a null handle both clear the handler.
void SetOnChange(asIScriptGeneric* gen) {
  TKyrnGraphicComposer* self = CheckedComposer(gen);
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  self->OnChangeHandler().SetFunction(handle != nullptr ? *handle : nullptr);
}

// What a drawing holds for the script that builds it (TKyrnObject::ScriptCharge): the canvas
// keeps a surface and a copy of its pixels, a bitmap object the same of its own, charged with
// the objects of a loaded drawing (the composer's m_canvas); each object its record (the
// object's wrapper) and its points (its m_object).
constexpr size_t kCanvasBytesPerPixel = 8;
constexpr size_t kGraphicObjectBytes = 320 + sizeof(TKyrnGraphicComposerObject);
constexpr size_t kGraphicPointBytes = 4 * sizeof(float);

// A side of zero or below charges nothing, so an empty or refused size costs no memory. For
// example, 100 by 50 is 5000 pixels, which is 40000 bytes.
size_t CanvasBytes(int64_t width, int64_t height) {
  return width > 0 && height > 0 ? size_t(width * height) * kCanvasBytesPerPixel : 0;
}
size_t CanvasBytesOf(kyrn_graphics* canvas) {
  return CanvasBytes(kyrn_graphics_api.kyrn_graphics_get_width(canvas), kyrn_graphics_api.kyrn_graphics_get_height(canvas));
}
// A negative count from the library counts as zero points.
size_t PointCountOf(kyrn_graphics_object* object) {
  return size_t(std::max(0, kyrn_graphics_api.kyrn_graphics_object_get_point_count(object)));
}

// A drawing the library read: its canvas and its objects with their points.
size_t DrawingBytesOf(kyrn_graphics* canvas) {
  // Example: a 10 by 10 canvas holding one object of 3 points comes to 800 + kGraphicObjectBytes +
  // 48 bytes.
  size_t bytes = CanvasBytesOf(canvas);
  const int count = kyrn_graphics_api.kyrn_graphics_count_objects(canvas);
  for (int i = 0; i < count; ++i) {
    bytes += kGraphicObjectBytes + PointCountOf(kyrn_graphics_api.kyrn_graphics_get_object(canvas, i)) * kGraphicPointBytes;
  }
  return bytes;
}

}  // namespace

// ------------------------------------------------------------------ TKyrnGraphicComposerObject

TKyrnGraphicComposerObject::~TKyrnGraphicComposerObject() {
  // A wrapper that its composer has already let go (DropWrappers, Remove) has m_composer cleared
  // and does not touch the list.
  if (m_composer != nullptr) m_composer->Forget(this);
}

void TKyrnGraphicComposerObject::PropertyWritten() { m_composer->NotifyChange(); }

uint32_t TKyrnGraphicComposerObject::ScriptGetFlags(TKyrnGraphicComposerObject* self) {
  return kyrn_graphics_api.kyrn_graphics_object_get_flags(self->m_object);
}

// The charge grows before the library adds the point. The third function reports what is held
// afterwards: held plus one point when the count grew, the old amount when the library refused the
// point.
void TKyrnGraphicComposerObject::ScriptAddPoint(float x, float y, TKyrnGraphicComposerObject* self) {
  const size_t before = PointCountOf(self->m_object);
  TKyrnScriptMemoryCharge& points = self->ScriptCharge(&self->m_object);
  const size_t held = points.Bytes();
  points.Replace(
      held + kGraphicPointBytes, [&] { kyrn_graphics_api.kyrn_graphics_object_add_point(self->m_object, x, y); },
      [&] { return PointCountOf(self->m_object) > before ? held + kGraphicPointBytes : held; });
  self->m_composer->NotifyChange();
}

int TKyrnGraphicComposerObject::ScriptGetPointCount(TKyrnGraphicComposerObject* self) {
  return kyrn_graphics_api.kyrn_graphics_object_get_point_count(self->m_object);
}

// The number of points does not change, so the charge stays as it is.
void TKyrnGraphicComposerObject::ScriptUpdatePoint(int index, float x, float y, TKyrnGraphicComposerObject* self) {
  kyrn_graphics_api.kyrn_graphics_object_update_point(self->m_object, index, x, y);
  self->m_composer->NotifyChange();
}

// The charge falls by one point only when the count really fell, so an index the library ignores
// changes nothing; min keeps the charge from going below zero.
void TKyrnGraphicComposerObject::ScriptDeletePoint(int index, TKyrnGraphicComposerObject* self) {
  const size_t before = PointCountOf(self->m_object);
  kyrn_graphics_api.kyrn_graphics_object_delete_point(self->m_object, index);
  if (PointCountOf(self->m_object) < before) {
    TKyrnScriptMemoryCharge& points = self->ScriptCharge(&self->m_object);
    points.Resize(points.Bytes() - std::min(points.Bytes(), kGraphicPointBytes));
  }
  self->m_composer->NotifyChange();
}

void TKyrnGraphicComposerObject::ScriptHighlight(bool highlighted, TKyrnGraphicComposerObject* self) {
  kyrn_graphics_api.kyrn_graphics_object_highlight(self->m_object, highlighted ? 1 : 0);
  self->m_composer->NotifyChange();
}

// Every method that changes the object is registered through NotifyingNative, while the readers
// (Flags, PointCount) use plain thunks.
void TKyrnGraphicComposerObject::Register(TKyrnScriptInstance& instance) {
  using Self = TKyrnGraphicComposerObject;
  using Api = TKyrnGraphicsApi;
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  // Script values of the enum are the library's own flag bits, so Flags returns them unchanged.
  h.RegisterEnum("GraphicObjectFlag");
  h.RegisterEnumValue("GraphicObjectFlag", "HasLine", KYRN_GRAPHICS_FLAG_HAS_LINE);
  h.RegisterEnumValue("GraphicObjectFlag", "HasFill", KYRN_GRAPHICS_FLAG_HAS_FILL);
  h.RegisterEnumValue("GraphicObjectFlag", "HasBitmap", KYRN_GRAPHICS_FLAG_HAS_BITMAP);

  const std::string type = "GraphicObject";
  h.RegisterType(type);
  h.RegisterReadOnlyProperty(type, "Flags", "GraphicObjectFlag", KyrnObjLast<&ScriptGetFlags>());
  RegisterStyleProperties<Self, &Api::kyrn_graphics_object_get_line_color, &Api::kyrn_graphics_object_set_line_color,
                          &Api::kyrn_graphics_object_get_line_width, &Api::kyrn_graphics_object_set_line_width,
                          &Api::kyrn_graphics_object_get_fill_color, &Api::kyrn_graphics_object_set_fill_color>(h,
                                                                                                                type);
  RegisterLibraryProperty<Self, &Api::kyrn_graphics_object_get_translate_x, &Api::kyrn_graphics_object_set_translate_x>(
      h, type, "TranslateX", "float");
  RegisterLibraryProperty<Self, &Api::kyrn_graphics_object_get_translate_y, &Api::kyrn_graphics_object_set_translate_y>(
      h, type, "TranslateY", "float");
  RegisterLibraryProperty<Self, &Api::kyrn_graphics_object_get_scale_x, &Api::kyrn_graphics_object_set_scale_x>(
      h, type, "ScaleX", "float");
  RegisterLibraryProperty<Self, &Api::kyrn_graphics_object_get_scale_y, &Api::kyrn_graphics_object_set_scale_y>(
      h, type, "ScaleY", "float");
  RegisterLibraryProperty<Self, &Api::kyrn_graphics_object_get_rotate_angle,
                          &Api::kyrn_graphics_object_set_rotate_angle>(h, type, "RotateAngle", "float");
  h.RegisterMethod(type, "void AddPoint(float X, float Y)", NotifyingNative<&ScriptAddPoint>());
  h.RegisterReadOnlyProperty(type, "PointCount", "int", KyrnObjLast<&ScriptGetPointCount>());
  h.RegisterMethod(type, "void UpdatePoint(int Index, float X, float Y)", NotifyingNative<&ScriptUpdatePoint>());
  h.RegisterMethod(type, "void DeletePoint(int Index)", NotifyingNative<&ScriptDeletePoint>());
  h.RegisterMethod(type, "void Highlight(bool highlighted)", NotifyingNative<&ScriptHighlight>());
  // Lets a script convert between the base Object handle and GraphicObject.
  h.RegisterCasts<TKyrnObject, Self>("Object", type);
}

// ------------------------------------------------------------------ TKyrnGraphicComposer

namespace {

// A rendering or hit test of a canvas stops between two objects once the script call that
// asked is over its limit (the call is then aborted).
int ScriptCallOverdue(void*) { return KyrnScriptCallOverdue() ? 1 : 0; }

// The canvas is null when the library makes none. The interrupt is installed only when the library
// exports it; without it a rendering or hit test runs to its end.
kyrn_graphics* NewCanvas() {
  kyrn_graphics* canvas = nullptr;
  kyrn_graphics_api.kyrn_graphics_new(&canvas);
  if (canvas != nullptr && kyrn_graphics_set_interrupt_entry != nullptr) {
    kyrn_graphics_set_interrupt_entry(canvas, &ScriptCallOverdue, nullptr);
  }
  return canvas;
}

}  // namespace

TKyrnGraphicComposer::TKyrnGraphicComposer()
    : m_canvas(NewCanvas()), m_renderBitmap(std::make_unique<TKyrnBitmap>()) {}

// The wrappers go first, with m_composer cleared, so their destructors do not reach back into a
// composer that is being destroyed.
TKyrnGraphicComposer::~TKyrnGraphicComposer() {
  // No change notice from a composer that is going: a handler could not use it. The canvas
  // ends its objects itself.
  DropWrappers();
  kyrn_graphics_api.kyrn_graphics_free(m_canvas);
}

int TKyrnGraphicComposer::ObjectCount() const { return kyrn_graphics_api.kyrn_graphics_count_objects(m_canvas); }

// Reports the handler to the garbage collector, so a cycle that runs through OnChange back to the
// composer can be collected.
void TKyrnGraphicComposer::EnumScriptReferences(asIScriptEngine* engine) const {
  if (asIScriptFunction* handler = m_onChange.GetFunction()) engine->GCEnumCallback(handler);
}

// While locked, changes raise nothing. Otherwise the handler is raised with the composer as its
// sender, when BeginCall yields a call.
void TKyrnGraphicComposer::NotifyChange() {
  if (m_locked) return;
  if (auto call = m_onChange.BeginCall(static_cast<TKyrnObject*>(this))) call->Raise();
}

// m_locked is a plain flag, so a single Unlock clears it whatever number of Lock calls came
// before, and it always raises one notice.
void TKyrnGraphicComposer::Unlock() {
  m_locked = false;
  NotifyChange();
}

// The charge is worked out from the request before the library acts. For example, 5000 by 5000 is
// capped at 16777216 pixels, which is 134217728 bytes plus the loaded objects. A negative width or
// height charges no pixels. The last function then reports the size the library actually took.
void TKyrnGraphicComposer::SetSize(int width, int height) {
  // The library takes no canvas of more pixels than this.
  constexpr int64_t kMostPixels = int64_t(4096) * 4096;
  ScriptCharge(&m_canvas)
      .Replace(CanvasBytes(std::min(int64_t(width) * std::max(height, 0), kMostPixels), 1) + m_loadedObjectBytes,
               [&] { kyrn_graphics_api.kyrn_graphics_set_size(m_canvas, width, height); },
               [&] { return CanvasBytesOf(m_canvas) + m_loadedObjectBytes; });
  // The bitmap takes the size the canvas took (the library refuses sizes past its limits).
  m_renderBitmap->SetSize(kyrn_graphics_api.kyrn_graphics_get_width(m_canvas),
                          kyrn_graphics_api.kyrn_graphics_get_height(m_canvas));
  // Raised even when the library refused the size.
  NotifyChange();
}

// The library's index is mapped back to a wrapper by comparing library object pointers. The search
// skips holes, and it answers null for an object that has no wrapper.
TKyrnGraphicComposerObject* TKyrnGraphicComposer::HitTest(int x, int y) const {
  const int index = kyrn_graphics_api.kyrn_graphics_hittest(m_canvas, x, y);
  // Empty space answers a negative index: it names no object.
  if (index < 0 || index >= ObjectCount()) return nullptr;
  const kyrn_graphics_object* object = kyrn_graphics_api.kyrn_graphics_get_object(m_canvas, index);
  if (object == nullptr) return nullptr;
  const auto& wrappers = m_objects.WithHoles();
  const auto found = std::find_if(wrappers.begin(), wrappers.end(), [object](const TKyrnGraphicComposerObject* w) {
    return w != nullptr && w->m_object == object;
  });
  return found != wrappers.end() ? *found : nullptr;
}

// An empty bitmap is returned without reading the canvas. When the library gives no pixels, the
// bitmap keeps what it held before.
TKyrnBitmap* TKyrnGraphicComposer::GetBitmap(bool highlight) {
  if (m_renderBitmap->IsEmpty()) return m_renderBitmap.get();
  const uint32_t* pixels = nullptr;
  kyrn_graphics_api.kyrn_graphics_read_pixels(m_canvas, &pixels, highlight ? 1 : 0);
  if (pixels != nullptr) {
    SayWhatWasLeftOut();
    m_renderBitmap->CopyPixels(pixels, kyrn_graphics_api.kyrn_graphics_get_width(m_canvas),
                               kyrn_graphics_api.kyrn_graphics_get_height(m_canvas));
  }
  return m_renderBitmap.get();
}

// Logs at most once per composer, and only when the library can count what it left out. Without an
// active host the flag is still set, so nothing is logged later either.
void TKyrnGraphicComposer::SayWhatWasLeftOut() {
  if (m_saidLeftOut || kyrn_graphics_count_left_out_entry == nullptr) return;
  const int leftOut = kyrn_graphics_count_left_out_entry(m_canvas);
  if (leftOut <= 0) return;
  m_saidLeftOut = true;
  if (TKyrnScript* host = TKyrnScript::Active()) {
    host->Log(QString("The drawing of a GraphicComposer is more work than one rendering may do: %1 of its %2 objects "
                      "were left out of its bitmap")
                  .arg(leftOut)
                  .arg(ObjectCount()));
  }
}

void TKyrnGraphicComposer::LoadFromBlob(TKyrnScriptDataBlob& blob) {
  // The saved drawing is read into a canvas of its own and replaces the one held only when the
  // library accepts it: the objects held before go with their wrappers (none is left standing
  // for an object twice), and a refused blob changes nothing.
  kyrn_graphics* loaded = NewCanvas();
  if (loaded != nullptr && kyrn_graphics_api.kyrn_graphics_load_from_blob(loaded, blob.Blob()) < 0) {
    kyrn_graphics_api.kyrn_graphics_free(loaded);
    loaded = nullptr;
  }
  if (loaded != nullptr) {
    // The loaded drawing is held as a whole, in place of the canvas and the loaded objects
    // held before.
    try {
      // The whole drawing is charged before anything is swapped. If the budget refuses, the loaded
      // canvas is freed and the exception goes on, leaving the composer as it was.
      const size_t drawing = DrawingBytesOf(loaded);
      ScriptCharge(&m_canvas).Resize(drawing);
      // The objects' share is kept apart, so later SetSize calls charge the new pixels plus this
      // amount.
      m_loadedObjectBytes = drawing - CanvasBytesOf(loaded);
    } catch (...) {
      kyrn_graphics_api.kyrn_graphics_free(loaded);
      throw;
    }
    // The old wrappers go before the old canvas they point into.
    DropWrappers();
    kyrn_graphics_api.kyrn_graphics_free(m_canvas);
    m_canvas = loaded;
    const int count = ObjectCount();
    for (int i = 0; i < count; ++i) {
      kyrn_graphics_object* object = kyrn_graphics_api.kyrn_graphics_get_object(m_canvas, i);
      // Unlike Adopt, these wrappers charge nothing of their own, since their bytes are already in
      // the canvas charge.
      m_objects.Append(new TKyrnGraphicComposerObject(object, this));
    }
    m_renderBitmap->SetSize(kyrn_graphics_api.kyrn_graphics_get_width(m_canvas),
                            kyrn_graphics_api.kyrn_graphics_get_height(m_canvas));
  }
  // A refused blob still raises OnChange.
  NotifyChange();
}

TKyrnScriptDataBlob* TKyrnGraphicComposer::SaveToBlob() const {
  // The script's object comes first: when the budget refuses it, no saved drawing is left over.
  std::unique_ptr<TKyrnScriptDataBlob> blob(KyrnMakeForScript<TKyrnScriptDataBlob>());
  kyrn_blob* saved = kyrn_graphics_api.kyrn_graphics_save_to_blob(m_canvas);
  // When the library saves nothing, an empty blob of the core library is handed out instead. If
  // even that fails, bad_alloc is thrown and the unique_ptr frees the script object.
  if (saved == nullptr) {
    KyrnEnsureLibrary();
    if (kyrn_api.kyrn_blob_create(&saved) != 0) throw std::bad_alloc();
  }
  blob->SetBlob(saved);
  return blob.release();
}

// The wrapper joins the list before it is charged, so that Remove can undo it completely (list,
// canvas and wrapper) when the budget refuses either charge.
TKyrnGraphicComposerObject* TKyrnGraphicComposer::Adopt(kyrn_graphics_object* object, size_t heldBytes) {
  // The library refuses objects past its limit: nothing is made then.
  if (object == nullptr) return nullptr;
  auto* wrapper = new TKyrnGraphicComposerObject(object, this);
  m_objects.Append(wrapper);
  try {
    wrapper->ScriptCharge(wrapper).Resize(kGraphicObjectBytes);
    wrapper->ScriptCharge(&wrapper->m_object).Resize(heldBytes);
  } catch (...) {
    Remove(wrapper);
    throw;
  }
  NotifyChange();
  return wrapper;
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::CreatePolyline() {
  return Adopt(kyrn_graphics_api.kyrn_graphics_object_create_polyline(m_canvas));
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::CreatePolygon() {
  return Adopt(kyrn_graphics_api.kyrn_graphics_object_create_polygon(m_canvas));
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::CreateEllipse(float left, float top, float right, float bottom) {
  // Right and bottom become a width and a height: (10, 20, 50, 80) gives 40 by 60.
  return Adopt(kyrn_graphics_api.kyrn_graphics_object_create_ellipse(m_canvas, left, top, right - left, bottom - top));
}

// An empty bitmap creates nothing. The pixels are copied row by row into a packed width-by-height
// buffer, since an image row may hold more bytes than its pixels. The points charge of the new
// object is that of a canvas of the same size.
TKyrnGraphicComposerObject* TKyrnGraphicComposer::CreateBitmap(const TKyrnBitmap& bitmap) {
  if (bitmap.IsEmpty()) return nullptr;
  const int width = bitmap.Width(), height = bitmap.Height();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bitmap.Image().constScanLine(y));
    std::copy(row, row + width, pixels.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  return Adopt(kyrn_graphics_api.kyrn_graphics_object_create_bitmap_rgba(m_canvas, pixels.data(), width, height),
               CanvasBytes(width, height));
}

// The list is emptied before any wrapper is deleted, and each wrapper's m_composer is cleared so
// its destructor does not call Forget.
void TKyrnGraphicComposer::DropWrappers() {
  std::vector<TKyrnGraphicComposerObject*> wrappers;
  wrappers.swap(m_objects.Dense());
  m_objects.Clear();
  for (TKyrnGraphicComposerObject* wrapper : wrappers) {
    wrapper->m_composer = nullptr;
    delete wrapper;
  }
}

// Forget runs first and m_composer is cleared next, so the delete at the end does not call Forget
// a second time.
void TKyrnGraphicComposer::Remove(TKyrnGraphicComposerObject* object) {
  Forget(object);
  object->m_composer = nullptr;
  // By its address: neither list is searched, and the objects after it stay where they are.
  if (kyrn_graphics_remove_object_entry != nullptr) {
    kyrn_graphics_remove_object_entry(m_canvas, object->m_object);
  } else {
    // A library without it: the object's index, from the end (Clear removes the newest first).
    for (int i = ObjectCount() - 1; i >= 0; --i) {
      if (kyrn_graphics_api.kyrn_graphics_get_object(m_canvas, i) == object->m_object) {
        kyrn_graphics_api.kyrn_graphics_delete_object(m_canvas, i);
        break;
      }
    }
  }
  delete object;
}

// Only an object that is still at its recorded place is taken out, so forgetting it twice does
// nothing.
void TKyrnGraphicComposer::Forget(TKyrnGraphicComposerObject* object) {
  const auto& held = m_objects.WithHoles();
  if (object->m_place < held.size() && held[object->m_place] == object) m_objects.Take(object->m_place);
}

// An object of another composer, or one already removed (m_composer cleared), is ignored.
void TKyrnGraphicComposer::DeleteObject(TKyrnGraphicComposerObject* object) {
  if (object == nullptr || object->m_composer != this) return;
  Remove(object);
  NotifyChange();
}

// The lock keeps each removal from raising OnChange; Unlock then raises it once.
void TKyrnGraphicComposer::Clear() {
  Lock();
  // Newest first: each is then the last object of both lists.
  while (!m_objects.Empty()) Remove(m_objects.WithHoles().back());
  m_loadedObjectBytes = 0;
  // The loaded objects' share is dropped, leaving only the current pixels; min keeps the charge
  // from growing.
  TKyrnScriptMemoryCharge& canvas = ScriptCharge(&m_canvas);
  canvas.Resize(std::min(canvas.Bytes(), CanvasBytesOf(m_canvas)));
  Unlock();
}

// ---- natives ---------------------------------------------------------------------------------

TKyrnGraphicComposer* TKyrnGraphicComposer::Factory() {
  // The unique_ptr frees the composer if the charge below throws.
  std::unique_ptr<TKyrnGraphicComposer> composer(KyrnMakeForScript<TKyrnGraphicComposer>());
  // Its render bitmap and the library's empty canvas.
  composer->ScriptCharge(&composer->m_renderBitmap).Resize(448);
  return composer.release();
}

void TKyrnGraphicComposer::ScriptSetSize(int width, int height, TKyrnGraphicComposer* self) {
  self->SetSize(width, height);
}

int TKyrnGraphicComposer::ScriptGetInternalWidth(TKyrnGraphicComposer* self) {
  return kyrn_graphics_api.kyrn_graphics_get_width(self->m_canvas);
}

int TKyrnGraphicComposer::ScriptGetInternalHeight(TKyrnGraphicComposer* self) {
  return kyrn_graphics_api.kyrn_graphics_get_height(self->m_canvas);
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::ScriptHitTest(int x, int y, TKyrnGraphicComposer* self) {
  return self->HitTest(x, y);
}

TKyrnBitmap* TKyrnGraphicComposer::ScriptGetBitmap(bool highlight, TKyrnGraphicComposer* self) {
  return self->GetBitmap(highlight);
}

void TKyrnGraphicComposer::ScriptLoadFromBlob(TKyrnScriptDataBlob* blob, TKyrnGraphicComposer* self) {
  // The blob is null-checked here, because LoadFromBlob works on a reference.
  if (blob == nullptr) throw TKyrnScriptException(kNullArgumentText);
  self->LoadFromBlob(*blob);
}

TKyrnScriptDataBlob* TKyrnGraphicComposer::ScriptSaveToBlob(TKyrnGraphicComposer* self) { return self->SaveToBlob(); }

TKyrnGraphicComposerObject* TKyrnGraphicComposer::ScriptCreatePolyline(TKyrnGraphicComposer* self) {
  return self->CreatePolyline();
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::ScriptCreatePolygon(TKyrnGraphicComposer* self) {
  return self->CreatePolygon();
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::ScriptCreateEllipse(float left, float top, float right,
                                                                      float bottom, TKyrnGraphicComposer* self) {
  return self->CreateEllipse(left, top, right, bottom);
}

TKyrnGraphicComposerObject* TKyrnGraphicComposer::ScriptCreateBitmap(TKyrnBitmap* const& bitmap,
                                                                     TKyrnGraphicComposer* self) {
  // A null bitmap throws; a non-null one is validated as a live object before its pixels are read.
  if (bitmap == nullptr) throw TKyrnScriptException(kNullArgumentText);
  kyrn_script_detail::CheckObject(bitmap);
  return self->CreateBitmap(*bitmap);
}

int TKyrnGraphicComposer::ScriptGetObjectCount(TKyrnGraphicComposer* self) { return self->ObjectCount(); }

void TKyrnGraphicComposer::ScriptDeleteObject(TKyrnGraphicComposerObject* object, TKyrnGraphicComposer* self) {
  self->DeleteObject(object);
}

void TKyrnGraphicComposer::ScriptClear(TKyrnGraphicComposer* self) { self->Clear(); }
void TKyrnGraphicComposer::ScriptLock(TKyrnGraphicComposer* self) { self->Lock(); }
void TKyrnGraphicComposer::ScriptUnlock(TKyrnGraphicComposer* self) { self->Unlock(); }

void TKyrnGraphicComposer::Register(TKyrnScriptInstance& instance) {
  // The library is bound by the first registration of the process; its loader's error passes
  // to whoever creates the script instance.
  if (kyrn_graphics_api.kyrn_graphics_new == nullptr) LoadKyrnGraphicsLibrary();

  using Self = TKyrnGraphicComposer;
  using Api = TKyrnGraphicsApi;
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  const std::string type = "GraphicComposer";
  // Registered as a garbage-collected type, which is what lets EnumScriptReferences report the
  // OnChange handler.
  h.RegisterCollectedType<TKyrnGraphicComposer>(type);
  h.RegisterDefaultFactory(type, KyrnFunction<&Factory>());
  h.RegisterMethod(type, "void SetSize(int width, int height)", NotifyingNative<&ScriptSetSize>());
  h.RegisterReadOnlyProperty(type, "InternalWidth", "int", KyrnObjLast<&ScriptGetInternalWidth>());
  h.RegisterReadOnlyProperty(type, "InternalHeight", "int", KyrnObjLast<&ScriptGetInternalHeight>());
  h.RegisterMethod(type, "GraphicObject@ HitTest(int, int)", KyrnObjLast<&ScriptHitTest>());
  h.RegisterMethod(type, "Bitmap@ GetBitmap(bool)", KyrnObjLast<&ScriptGetBitmap>());
  h.RegisterMethod(type, "void LoadFromBlob(DataBlob@)", NotifyingNative<&ScriptLoadFromBlob>());
  // Saving does not change the drawing, so this needs neither the hold nor a notice.
  h.RegisterMethod(type, "DataBlob@ SaveToBlob()", KyrnObjLast<&ScriptSaveToBlob>());
  RegisterStyleProperties<Self, &Api::kyrn_graphics_get_current_line_color, &Api::kyrn_graphics_set_current_line_color,
                          &Api::kyrn_graphics_get_current_line_width, &Api::kyrn_graphics_set_current_line_width,
                          &Api::kyrn_graphics_get_current_fill_color, &Api::kyrn_graphics_set_current_fill_color>(h,
                                                                                                                  type);
  h.RegisterMethod(type, "GraphicObject@ CreatePolyline()", NotifyingNative<&ScriptCreatePolyline>());
  h.RegisterMethod(type, "GraphicObject@ CreatePolygon()", NotifyingNative<&ScriptCreatePolygon>());
  h.RegisterMethod(type, "GraphicObject@ CreateEllipse(float, float, float, float)",
                   NotifyingNative<&ScriptCreateEllipse>());
  h.RegisterMethod(type, "GraphicObject@ CreateBitmap(Bitmap@ &in)", NotifyingNative<&ScriptCreateBitmap>());
  h.RegisterReadOnlyProperty(type, "ObjectCount", "int", KyrnObjLast<&ScriptGetObjectCount>());
  h.RegisterMethod(type, "void DeleteObject(GraphicObject@)", NotifyingNative<&ScriptDeleteObject>());
  h.RegisterMethod(type, "void Clear()", NotifyingNative<&ScriptClear>());
  // Lock raises nothing and needs no hold; Unlock does both, because it always raises OnChange.
  h.RegisterMethod(type, "void Lock()", KyrnObjLast<&ScriptLock>());
  h.RegisterMethod(type, "void Unlock()", NotifyingNative<&ScriptUnlock>());
  // The handler is read and written through the generic-convention functions above, which manage
  // the handle's reference.
  h.RegisterRefProperty(type, "OnChange", "NotifyEvent@", KyrnGeneric<&GetOnChange>(), KyrnGeneric<&SetOnChange>());
  h.RegisterCasts<TKyrnObject, Self>("Object", type);
}

KYRN_GUI_REGISTRATION(kyrnGuiGraphicObject, 10, TKyrnGraphicComposerObject::Register)
KYRN_GUI_REGISTRATION(kyrnGuiGraphicComposer, 10, TKyrnGraphicComposer::Register)
