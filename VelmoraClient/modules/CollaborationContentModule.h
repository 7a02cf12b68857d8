#pragma once
// TCollaborationContentModule (script type VelmoraCollaborationContentModule): how the session
// script changes and questions the annotations its users share. Each method sends one
// collaboration command (category 8, a command version byte, then its fields) and returns the
// server's yes or no; what any user creates, edits or deletes comes back to every client as a
// collaboration notification, so the module changes the model only where a reply carries it:
// Update refills a category's list and DownloadComments attaches a content's comment tree.
//
// A refusal (an answer other than 1) is no failure: false, or null for the downloads. Every
// failure throws TClientError with the operation's sentence and the failed step's sentence.
// A null handle where the command needs that item's id sends nothing and gives false or null.
// Enabled is reported to scripts but gates nothing.
//
// The administrator variants send what their normal method sends with the administrator
// password (the user.conf setting, held scrambled) in place of the user's last password.
//
// DataBlobs made by CreateData and DownloadData are the script's; DeleteData frees them, and
// the module frees whichever are left when it goes. Any other DataBlob, a destroyed one or
// null given to DeleteData is left alone.
//
// UI thread only (registration on the preparation thread).

#include <cstdint>
#include <memory>
#include <string>

#include <KyrnScriptDataBlob.h>

#include "modules/ActionModuleUnit.h"
#include "utils/ScriptDataBlobs.h"
#include "utils/Utils.h"

class TKyrnScriptInstance;

namespace velmora {

class TCollaborationContent;
class TCollaborationIconContent;
class TCollaborationGenericContent;
class TCollaborationCommentContent;
class TCollaborationCommentList;
class TCollaboration;

class TCollaborationContentModule : public TActionModule {
 public:
  TCollaborationContentModule(TCommandHandler& commands, TContentList& contents);
  ~TCollaborationContentModule() override;
  TCollaborationContentModule(const TCollaborationContentModule&) = delete;
  TCollaborationContentModule& operator=(const TCollaborationContentModule&) = delete;

  // The check that fits the content's class (icon, generic content, comment); false without
  // sending for any other.
  bool CanEdit(const TCollaborationContent* content, const std::string& password);
  bool CanDelete(const TCollaborationContent* content, const std::string& password);

  // ---- icons ----------------------------------------------------------------------------------
  bool CreateIcon(const std::string& name, const std::string& author, TAlphaColor color, uint32_t diameter,
                  const std::string& password);
  bool CanEditIcon(const TCollaborationIconContent* icon, const std::string& password);
  bool AdminEditIcon(const TCollaborationIconContent* icon, uint32_t flags, const std::string& name,
                     const std::string& author, TAlphaColor color, uint32_t diameter, const std::string& newPassword);
  bool EditIcon(const TCollaborationIconContent* icon, uint32_t flags, const std::string& name,
                const std::string& author, TAlphaColor color, uint32_t diameter, const std::string& newPassword,
                const std::string& currentPassword);
  bool CanDeleteIcon(const TCollaborationIconContent* icon, const std::string& password);
  bool AdminDeleteIcon(const TCollaborationIconContent* icon);
  bool DeleteIcon(const TCollaborationIconContent* icon, const std::string& password);
  void JumpToIcon(const TCollaborationIconContent* icon);
  // Whether the project has a category of exactly that name; sends nothing.
  bool CategoryEnabled(const std::string& category) const;

  // ---- generic contents -----------------------------------------------------------------------
  // Refills the category's list from the reply; throws before sending when the project has no
  // category of exactly that name.
  bool Update(const std::string& category);
  bool CreateGenericContent(const std::string& category, const TCollaborationIconContent* icon,
                            const std::string& name, const std::string& author, const TKyrnScriptDataBlob* data,
                            const std::string& password);
  bool CanEditGenericContent(const TCollaborationGenericContent* content, const std::string& password);
  bool AdminEditGenericContent(const TCollaborationGenericContent* content, uint32_t flags,
                               const TCollaborationIconContent* icon, const std::string& name,
                               const std::string& author, const TKyrnScriptDataBlob* data,
                               const std::string& newPassword);
  bool EditGenericContent(const TCollaborationGenericContent* content, uint32_t flags,
                          const TCollaborationIconContent* icon, const std::string& name, const std::string& author,
                          const TKyrnScriptDataBlob* data, const std::string& newPassword,
                          const std::string& currentPassword);
  bool CanDeleteGenericContent(const TCollaborationGenericContent* content, const std::string& password);
  bool AdminDeleteGenericContent(const TCollaborationGenericContent* content);
  bool DeleteGenericContent(const TCollaborationGenericContent* content, const std::string& password);
  // A new DataBlob over a copy of the content's data (size 0 for empty data); null on a
  // refusal. Every call asks the server again.
  TKyrnScriptDataBlob* DownloadData(const TCollaborationGenericContent* content);
  // A new empty DataBlob.
  TKyrnScriptDataBlob* CreateData();
  // Frees a DataBlob of CreateData or DownloadData; anything else does nothing.
  void DeleteData(const void* data);

  // ---- comments -------------------------------------------------------------------------------
  // The content's comment tree: the attached one without sending, else downloaded and
  // attached; null on a refusal (the next call asks again).
  TCollaborationCommentList* DownloadComments(TCollaborationGenericContent* content);
  // A null comment comments the content itself.
  bool CreateComment(const TCollaborationGenericContent* content, const TCollaborationCommentContent* comment,
                     const std::string& name, const std::string& author, const std::string& message,
                     const std::string& password);
  bool CanEditComment(const TCollaborationCommentContent* comment, const std::string& password);
  bool AdminEditComment(const TCollaborationCommentContent* comment, uint32_t flags, const std::string& title,
                        const std::string& author, const std::string& message, const std::string& newPassword);
  bool EditComment(const TCollaborationCommentContent* comment, uint32_t flags, const std::string& title,
                   const std::string& author, const std::string& message, const std::string& newPassword,
                   const std::string& password);
  bool CanDeleteComment(const TCollaborationCommentContent* comment, const std::string& password);
  bool AdminDeleteComment(const TCollaborationCommentContent* comment);
  bool DeleteComment(const TCollaborationCommentContent* comment, const std::string& password);

  // The DataBlobs handed out and not deleted yet.
  size_t DataBlobCount() const { return m_dataBlobs.Count(); }

  // The enum CollaborationFlag, then VelmoraCollaborationContentModule and its methods.
  static void Register(TKyrnScriptInstance& instance);

 private:
  TCollaboration* Collaboration() const;
  // The edit or delete check of the content's exact class.
  bool Check(const TCollaborationContent* content, const std::string& password, bool edit);

  TCommandHandler& m_commands;
  TContentList& m_contents;
  TScriptDataBlobs m_dataBlobs;
};

}  // namespace velmora
