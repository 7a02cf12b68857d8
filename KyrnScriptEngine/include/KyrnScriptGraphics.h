#pragma once
// The graphic composer: a script's 2D vector drawing (polylines, polygons, ellipses, bitmaps)
// on a libkyrn_graphics canvas, with its objects as script handles, change notices that a
// script can hold back (Lock/Unlock), and the rendering into a script Bitmap.
//
//   TKyrnGraphicComposerObject  the script type GraphicObject: one object of a composer's canvas
//   TKyrnGraphicComposer        the script type GraphicComposer: the canvas, the wrappers of its
//                               objects, the render bitmap and OnChange
//
// The composer calls the library only through kyrn_graphics_api; its registration binds the
// library when the table is still empty.

#include <cstdint>
#include <memory>
#include <vector>

#include <kyrn_graphics.h>
#include <kyrn_holed_vector.hpp>

#include "KyrnControlEvents.h"
#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"

class TKyrnScriptInstance;
class TKyrnScriptDataBlob;
class TKyrnBitmap;
class TKyrnGraphicComposer;

class KYRN_SCRIPT_EXPORT TKyrnGraphicComposerObject final : public TKyrnObject {
 public:
  // Made only by its composer, which deletes it with the library object.
  TKyrnGraphicComposerObject(kyrn_graphics_object* object, TKyrnGraphicComposer* composer)
      : m_object(object), m_composer(composer) {}
  // Leaves its composer's list when deleted from outside it.
  ~TKyrnGraphicComposerObject() override;
  TKyrnGraphicComposerObject(const TKyrnGraphicComposerObject&) = delete;
  TKyrnGraphicComposerObject& operator=(const TKyrnGraphicComposerObject&) = delete;

  kyrn_graphics_object* Handle() const { return m_object; }
  TKyrnGraphicComposer* Composer() const { return m_composer; }
  // After a property write: the composer's change notice.
  void PropertyWritten();

  // Registers the enum GraphicObjectFlag and the type GraphicObject.
  static void Register(TKyrnScriptInstance& instance);

  // Natives.
  static uint32_t ScriptGetFlags(TKyrnGraphicComposerObject* self);
  static void ScriptAddPoint(float x, float y, TKyrnGraphicComposerObject* self);
  static int ScriptGetPointCount(TKyrnGraphicComposerObject* self);
  static void ScriptUpdatePoint(int index, float x, float y, TKyrnGraphicComposerObject* self);
  static void ScriptDeletePoint(int index, TKyrnGraphicComposerObject* self);
  static void ScriptHighlight(bool highlighted, TKyrnGraphicComposerObject* self);

 private:
  friend class TKyrnGraphicComposer;
  kyrn_graphics_object* m_object;
  TKyrnGraphicComposer* m_composer;  // null once the composer let it go
  size_t m_place = 0;                // in the composer's list, holes counted
};

class KYRN_SCRIPT_EXPORT TKyrnGraphicComposer final : public TKyrnObject {
 public:
  TKyrnGraphicComposer();
  // Deletes every wrapper (without a change notice) and the canvas.
  ~TKyrnGraphicComposer() override;
  TKyrnGraphicComposer(const TKyrnGraphicComposer&) = delete;
  TKyrnGraphicComposer& operator=(const TKyrnGraphicComposer&) = delete;

  kyrn_graphics* Handle() const { return m_canvas; }
  // The current settings do not notify.
  void PropertyWritten() {}
  TKyrnBitmap* RenderBitmap() const { return m_renderBitmap.get(); }
  // The wrappers in creation order.
  const std::vector<TKyrnGraphicComposerObject*>& Objects() { return m_objects.Dense(); }
  int ObjectCount() const;
  bool IsLocked() const { return m_locked; }
  TKyrnEventHandler& OnChangeHandler() { return m_onChange; }
  // What the garbage collector sees it hold (its handler), and lets go of in a cycle.
  void EnumScriptReferences(asIScriptEngine* engine) const;
  void ReleaseScriptReferences() { m_onChange.SetFunction(nullptr); }

  void SetSize(int width, int height);
  // The wrapper of the topmost object at the canvas point; null for none.
  TKyrnGraphicComposerObject* HitTest(int x, int y) const;
  // Renders into the render bitmap and returns it. A drawing of more work than one rendering
  // may do is cut (the library leaves the objects past it out), which the script's log says
  // once for each composer.
  TKyrnBitmap* GetBitmap(bool highlight);
  // Replaces the objects with the saved ones; a blob the library refuses changes nothing.
  void LoadFromBlob(TKyrnScriptDataBlob& blob);
  TKyrnScriptDataBlob* SaveToBlob() const;
  TKyrnGraphicComposerObject* CreatePolyline();
  TKyrnGraphicComposerObject* CreatePolygon();
  TKyrnGraphicComposerObject* CreateEllipse(float left, float top, float right, float bottom);
  // Null when the bitmap is empty.
  TKyrnGraphicComposerObject* CreateBitmap(const TKyrnBitmap& bitmap);
  // An object of another composer is ignored.
  void DeleteObject(TKyrnGraphicComposerObject* object);
  void Clear();
  void Lock() { m_locked = true; }
  void Unlock();
  // Runs OnChange with this composer as Caller, unless locked.
  void NotifyChange();

  static void Register(TKyrnScriptInstance& instance);

  // Natives.
  static TKyrnGraphicComposer* Factory();
  static void ScriptSetSize(int width, int height, TKyrnGraphicComposer* self);
  static int ScriptGetInternalWidth(TKyrnGraphicComposer* self);
  static int ScriptGetInternalHeight(TKyrnGraphicComposer* self);
  static TKyrnGraphicComposerObject* ScriptHitTest(int x, int y, TKyrnGraphicComposer* self);
  static TKyrnBitmap* ScriptGetBitmap(bool highlight, TKyrnGraphicComposer* self);
  static void ScriptLoadFromBlob(TKyrnScriptDataBlob* blob, TKyrnGraphicComposer* self);
  static TKyrnScriptDataBlob* ScriptSaveToBlob(TKyrnGraphicComposer* self);
  static TKyrnGraphicComposerObject* ScriptCreatePolyline(TKyrnGraphicComposer* self);
  static TKyrnGraphicComposerObject* ScriptCreatePolygon(TKyrnGraphicComposer* self);
  static TKyrnGraphicComposerObject* ScriptCreateEllipse(float left, float top, float right, float bottom,
                                                         TKyrnGraphicComposer* self);
  static TKyrnGraphicComposerObject* ScriptCreateBitmap(TKyrnBitmap* const& bitmap, TKyrnGraphicComposer* self);
  static int ScriptGetObjectCount(TKyrnGraphicComposer* self);
  static void ScriptDeleteObject(TKyrnGraphicComposerObject* object, TKyrnGraphicComposer* self);
  static void ScriptClear(TKyrnGraphicComposer* self);
  static void ScriptLock(TKyrnGraphicComposer* self);
  static void ScriptUnlock(TKyrnGraphicComposer* self);

 private:
  friend class TKyrnGraphicComposerObject;
  // Wraps a new library object (null: nothing made), appends the wrapper and notifies. The
  // wrapper holds the object for the script, and `heldBytes` more of what the object keeps;
  // past the script's memory budget the object goes again and the exception passes on.
  TKyrnGraphicComposerObject* Adopt(kyrn_graphics_object* object, size_t heldBytes = 0);
  // Deletes the wrapper and its library object, without a notice.
  void Remove(TKyrnGraphicComposerObject* object);
  // Deletes every wrapper and leaves the library objects to the canvas.
  void DropWrappers();
  void Forget(TKyrnGraphicComposerObject* object);
  // Logs, the first time only, that the last rendering left objects out.
  void SayWhatWasLeftOut();

  kyrn_graphics* m_canvas = nullptr;
  std::unique_ptr<TKyrnBitmap> m_renderBitmap;
  struct TWrapperPlaces {
    static void SetPlace(TKyrnGraphicComposerObject* wrapper, size_t place) { wrapper->m_place = place; }
  };
  kyrn::HoledVector<TKyrnGraphicComposerObject*, TWrapperPlaces> m_objects;  // owned, in creation order
  // What the composer holds for the objects of the drawing it loaded last (their wrappers hold
  // nothing of their own), besides its canvas.
  size_t m_loadedObjectBytes = 0;
  TKyrnEventHandler m_onChange;
  bool m_locked = false;
  bool m_saidLeftOut = false;
};
