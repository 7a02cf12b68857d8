/*
 * Keeps, in memory and for the test server, the collaboration icons, the categories with their
 * contents and comment trees, and one conference with its users and messages. addCommands
 * registers one closure per command of categories 8 and 5, and each closure calls its handler
 * through run, under m_lock. A handler reads the request fields, changes the state, pushes
 * notifications as data updates to every live session (broadcast) or to one client (sendTo), and
 * returns refused, done or unreadable. content gives the version and body of the two content
 * types, and sessionEnded takes the user of a closed session out of the conference. The edit
 * commands read their fields through one flag table, and the notification is written from that
 * same table, so both keep one wire order.
 */
#include "collaboration_state.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <span>

namespace ts {

namespace {

using State = CollaborationState;

// The category numbers under which addCommands registers the two tables; only commands of category
// 8 begin with a version byte.
constexpr std::uint8_t kCollaborationCategory = 8;
constexpr std::uint8_t kConferenceCategory = 5;
constexpr std::uint8_t kCommandVersion = 1;
constexpr std::uint8_t kContentVersion = 1;
// The result byte of a reply that answers a result: kYes when the command took effect, kNo when it
// was declined.
constexpr std::uint8_t kYes = 1;
// The same bit as the icon id row of kContentEdit; editContent checks the new icon only when this
// bit is set.
constexpr std::uint32_t kNewIconFlag = 128;
constexpr std::uint8_t kNo = 0;

// Content types and data codes.
constexpr std::uint8_t kConferenceContent = 19;
constexpr std::uint8_t kCollaborationContent = 20;
constexpr std::uint8_t kCollaborationNotify = 41;
constexpr std::uint8_t kJoinResult = 43;
constexpr std::uint8_t kConferenceStarted = 44;
constexpr std::uint8_t kConferenceStopped = 45;

// Collaboration notifications (the first byte of data code 41).
enum Notify : std::uint8_t {
    // The first byte of a code 41 payload, which notifyCollaboration follows with the version byte
    // and, for contents and comments, the category name.
    kNewIcon = 0, kEditIcon = 1, kDeleteIcon = 2,
    kNewContent = 4, kNewComment = 5, kDeleteComment = 6, kEditComment = 7, kUpdateContent = 8,
    kDeleteContent = 9,
};

// Join results.
constexpr std::uint32_t kJoined = 0;
// The first u32 of a code 43 payload; a failed join sends this value alone, without the rest of
// the join result.
constexpr std::uint32_t kBadUserName = 1;
constexpr std::uint32_t kNoConference = 2;
constexpr std::uint32_t kBadPassword = 3;

// Conference message kinds (the type codes of the message list record) and their data codes.
enum MessageKind : std::uint8_t { kText = 0, kShare = 1, kUserJoin = 2, kUserLeave = 3, kNewLecturer = 4, kSnapshot = 5 };
// Indexed by MessageKind, so kind 0 goes out under code 47 and kind 5 under code 49; the order
// must follow the enum.
constexpr std::uint8_t kMessageDataCode[] = {47, 52, 50, 51, 48, 49};

// ---- reading the client's fields ----------------------------------------------------------------

bool readText(Unpacker& in, std::string& text)
{
    // Fails on a malformed field and also on text longer than kMaxTextBytes, so the caller's
    // unreadable() covers an oversized string too.
    return in.text(text) && text.size() <= State::kMaxTextBytes;
}

bool readData(Unpacker& in, Bytes& data)
{
    // As readText, bounded by kMaxDataBytes.
    return in.binary(data) && data.size() <= State::kMaxDataBytes;
}

// Commands carry a colour as blue, green, red.
bool readCommandColor(Unpacker& in, State::Color& color)
{
    // Commands send blue, green, red, while writeColor writes red, green, blue, so a colour read
    // here comes back out with its bytes in the other order.
    return in.u8(color.blue) && in.u8(color.green) && in.u8(color.red);
}

// UTC wall-clock time split into calendar fields; tm_year counts from 1900 and tm_mon from 0, so
// both are shifted before they are stored.
State::Stamp now()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&t, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

// ---- the records, shared by replies and notifications ---------------------------------------------

void writeStamp(Packer& out, const State::Stamp& s)
{
    out.dateTime(s.year, s.month, s.day, s.hour, s.minute, s.second);
}

// Records and notifications carry a colour as red, green, blue.
void writeColor(Packer& out, const State::Color& c)
{
    out.u8(c.red).u8(c.green).u8(c.blue);
}

void writeIcon(Packer& out, const State::Icon& icon)
{
    // One layout serves both the type 20 content body and the new-icon notification, so the two
    // stay identical.
    out.u32(icon.id).text(icon.name).text(icon.author);
    writeColor(out, icon.color);
    out.u32(icon.diameter);
    // No position comes with a new icon: latitude, longitude, 3D x and y and altitude are 0.
    for (int i = 0; i < 5; ++i)
        out.fixedFloat(0);
    writeStamp(out, icon.created);
    writeStamp(out, icon.modified);
}

// The content's data is not in this record; downloadData gives it.
void writeContent(Packer& out, const State::Content& content)
{
    out.u32(content.id).text(content.name).text(content.author);
    writeStamp(out, content.created);
    writeStamp(out, content.modified);
    out.u32(content.iconId);
}

// Declared ahead because writeComment and writeCommentTree call each other.
void writeCommentTree(Packer& out, const std::vector<State::Comment>& comments);

// A comment followed by its answers; the depth is bounded by kMaxCommentDepth on insertion.
void writeComment(Packer& out, const State::Comment& comment)
{
    out.u32(comment.id).text(comment.name).text(comment.author).text(comment.message);
    writeStamp(out, comment.created);
    writeStamp(out, comment.modified);
    // Each answer is written with its own answers, depth-first in vector order.
    writeCommentTree(out, comment.answers);
}

void writeCommentTree(Packer& out, const std::vector<State::Comment>& comments)
{
    // A count, then each comment with its subtree; one comment with two bare answers gives 1, the
    // comment, 2, answer, 0, answer, 0.
    out.u32(static_cast<std::uint32_t>(comments.size()));
    for (const State::Comment& comment : comments)
        writeComment(out, comment);
}

void writeMessage(Packer& out, const State::ConferenceMessage& message)
{
    writeStamp(out, message.date);
    out.text(message.author);
    // Only text and share messages carry fields past the date and author. The kind itself is not
    // written here: joinResult writes it before the record, and a broadcast tells the kind by its
    // data code.
    if (message.kind == kText)
        out.text(message.text);
    if (message.kind == kShare)
        out.text(message.category).u32(message.contentId);
}

std::size_t commentsIn(const std::vector<State::Comment>& comments)
{
    // Counts the whole subtree: [A] where A has answers [B, C] and B has [D] gives 1 + (2 + 1 + 0)
    // = 4.
    std::size_t n = comments.size();
    for (const State::Comment& comment : comments)
        n += commentsIn(comment.answers);
    return n;
}

// ---- flag-driven fields of the edit commands and notifications --------------------------------------

enum class EditField { Name, Author, Message, Color, Diameter, IconId, Data, NewPassword };
struct EditRow {
    // The bit of the flags word that says the field is present.
    std::uint32_t bit;
    EditField field;
};
// In the commands' wire order. The notifications carry the same fields in the same order,
// without the data and the new password.
constexpr EditRow kIconEdit[] = {{1, EditField::Name}, {2, EditField::Author}, {16, EditField::Color},
                                 {32, EditField::Diameter}, {4, EditField::NewPassword}};
// Rows are read in table order, not bit order: flags 129 read the icon id first, then the name.
constexpr EditRow kContentEdit[] = {{128, EditField::IconId}, {1, EditField::Name}, {2, EditField::Author},
                                    {64, EditField::Data}, {4, EditField::NewPassword}};
// Comments have a message (bit 8) and no colour, diameter, icon or data.
constexpr EditRow kCommentEdit[] = {{1, EditField::Name}, {2, EditField::Author}, {8, EditField::Message},
                                    {4, EditField::NewPassword}};

// Holds every field that any table can carry; only the fields whose bit is set are read and
// applied, and the rest keep their defaults.
struct EditValues {
    std::string name, author, message, newPassword;
    State::Color color;
    std::uint32_t diameter = 0;
    std::uint32_t iconId = 0;
    Bytes data;
};

// Walks the rows in order and reads a field only when its bit is set; bits outside the table read
// nothing. The first unreadable field makes it return false, with the earlier fields already
// filled in.
bool readEdit(Unpacker& in, std::uint32_t flags, std::span<const EditRow> rows, EditValues& v)
{
    for (const EditRow& row : rows) {
        if ((flags & row.bit) == 0)
            continue;
        bool ok = false;
        switch (row.field) {
        case EditField::Name: ok = readText(in, v.name); break;
        case EditField::Author: ok = readText(in, v.author); break;
        case EditField::Message: ok = readText(in, v.message); break;
        case EditField::NewPassword: ok = readText(in, v.newPassword); break;
        case EditField::Color: ok = readCommandColor(in, v.color); break;
        case EditField::Diameter: ok = in.u32(v.diameter); break;
        case EditField::IconId: ok = in.u32(v.iconId); break;
        case EditField::Data: ok = readData(in, v.data); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool notified(EditField field)
{
    // The data and the new password never go into a notification body.
    return field != EditField::Data && field != EditField::NewPassword;
}

// The flags word of the notification: the bits of the table that were set, but the new
// password's (the data's stays: it tells that the data changed, without carrying it).
std::uint32_t notifiedFlags(std::uint32_t flags, std::span<const EditRow> rows)
{
    // Content flags 69 (name 1, password 4, data 64) give 65: the password bit drops, and so does
    // any bit outside the table.
    std::uint32_t out = 0;
    for (const EditRow& row : rows)
        if (row.field != EditField::NewPassword)
            out |= flags & row.bit;
    return out;
}

void writeEdit(Packer& out, std::uint32_t flags, std::span<const EditRow> rows, const EditValues& v,
               const State::Stamp& modified)
{
    // Writes the values as the command sent them, before applyEdit changes the item; only the
    // notified fields follow the flags word, in table order.
    out.u32(notifiedFlags(flags, rows));
    for (const EditRow& row : rows) {
        if ((flags & row.bit) == 0 || !notified(row.field))
            continue;
        switch (row.field) {
        case EditField::Name: out.text(v.name); break;
        case EditField::Author: out.text(v.author); break;
        case EditField::Message: out.text(v.message); break;
        case EditField::Color: writeColor(out, v.color); break;
        case EditField::Diameter: out.u32(v.diameter); break;
        case EditField::IconId: out.u32(v.iconId); break;
        default: break;
        }
    }
    writeStamp(out, modified);
}

// Each overload handles the fields its own type adds and passes the rest to this one; a field that
// no overload owns is ignored.
void applyField(State::Item& item, EditField field, EditValues& v)
{
    switch (field) {
    case EditField::Name: item.name = v.name; break;
    case EditField::Author: item.author = v.author; break;
    case EditField::NewPassword: item.password = v.newPassword; break;
    default: break;
    }
}
void applyField(State::Icon& icon, EditField field, EditValues& v)
{
    if (field == EditField::Color)
        icon.color = v.color;
    else if (field == EditField::Diameter)
        icon.diameter = v.diameter;
    else
        applyField(static_cast<State::Item&>(icon), field, v);
}
void applyField(State::Content& content, EditField field, EditValues& v)
{
    if (field == EditField::IconId)
        content.iconId = v.iconId;
    else if (field == EditField::Data)
        content.data = std::move(v.data);
    else
        applyField(static_cast<State::Item&>(content), field, v);
}
void applyField(State::Comment& comment, EditField field, EditValues& v)
{
    if (field == EditField::Message)
        comment.message = v.message;
    else
        applyField(static_cast<State::Item&>(comment), field, v);
}

template <typename Item>
void applyEdit(Item& item, std::uint32_t flags, std::span<const EditRow> rows, EditValues& v, const State::Stamp& at)
{
    for (const EditRow& row : rows)
        if (flags & row.bit)
            applyField(item, row.field, v);
    // The modification date changes even when no flag is set.
    item.modified = at;
}

// Applies an edit now and gives the body of its notification: `ids`, then the flags, the
// fields and the modification date.
template <typename Item>
Bytes editNow(Item& item, Packer ids, std::uint32_t flags, std::span<const EditRow> rows, EditValues& v)
{
    // One stamp serves both the notification and the stored item, so the two agree.
    const State::Stamp at = now();
    writeEdit(ids, flags, rows, v, at);
    applyEdit(item, flags, rows, v, at);
    // `ids` arrives by value, already holding the caller's ids, so the body starts with them.
    return ids.take();
}

// ---- the comment tree ---------------------------------------------------------------------------------

// The comment with that id anywhere below `comments` and its level (1 at the top), or null.
State::Comment* findInTree(std::vector<State::Comment>& comments, std::uint32_t id, int level, int* levelOut)
{
    // Depth-first in vector order. The pointer it returns points into a vector and is invalid
    // after any insertion into that vector or erasure from it.
    for (State::Comment& comment : comments) {
        if (comment.id == id) {
            if (levelOut)
                *levelOut = level;
            return &comment;
        }
        if (State::Comment* below = findInTree(comment.answers, id, level + 1, levelOut))
            return below;
    }
    return nullptr;
}

// Takes the comment with that id (and its answers) out of the tree; the number of comments removed.
std::size_t removeFromTree(std::vector<State::Comment>& comments, std::uint32_t id)
{
    // Erasing a comment takes its answers with it. The returned count lets callers keep
    // m_commentCount right; 0 means the id was not found.
    for (auto it = comments.begin(); it != comments.end(); ++it) {
        if (it->id == id) {
            const std::size_t n = 1 + commentsIn(it->answers);
            comments.erase(it);
            return n;
        }
        if (std::size_t n = removeFromTree(it->answers, id))
            return n;
    }
    return 0;
}

// Status OK with result kNo: the fields were read and the command was declined. unreadable gives a
// bad-fields status and no result byte.
State::Reply refused() { return {kStatusOk, kNo, {}}; }
State::Reply done(Bytes tail = {}) { return {kStatusOk, kYes, std::move(tail)}; }
State::Reply unreadable() { return {kStatusBadFields, kNo, {}}; }

// ---- the dispatch tables ----------------------------------------------------------------------------

struct CommandRow {
    std::uint8_t command;
    State::Handler handler;
    // When false the reply is the status alone, and the command's effect reaches the client only
    // through data updates.
    bool answersResult;   // the reply carries the result byte (and the tail)
};

}  // namespace

// One table per category: category 8 commands carry the version byte and always answer a result.
struct CollaborationCommandRows {
    // Commands 3 and 4, 12 and 13, and 16 and 17 each share a handler, because each pair runs the
    // same password test.
    static constexpr CommandRow collaboration[] = {
        {0, &State::createIcon, true},       {1, &State::editIcon, true},
        {2, &State::deleteIcon, true},       {3, &State::checkIcon, true},
        {4, &State::checkIcon, true},        {5, &State::jumpToIcon, true},
        {6, &State::updateCategory, true},   {7, &State::createContent, true},
        {8, &State::downloadData, true},     {9, &State::createComment, true},
        {10, &State::downloadComments, true},{11, &State::deleteComment, true},
        {12, &State::checkComment, true},    {13, &State::checkComment, true},
        {14, &State::editComment, true},     {15, &State::editContent, true},
        {16, &State::checkContent, true},    {17, &State::checkContent, true},
        {18, &State::deleteContent, true},
    };
    // Only the two password checks answer a result; a refused join, for example, reaches the
    // client only through its code 43 update.
    static constexpr CommandRow conference[] = {
        {0, &State::checkStartPassword, true}, {1, &State::checkJoinPassword, true},
        {2, &State::startConference, false},   {3, &State::stopConference, false},
        {4, &State::joinConference, false},    {5, &State::sendMessage, false},
        {6, &State::shareContent, false},      {7, &State::changeLecturer, false},
        {8, &State::blockUser, false},         {9, &State::giveControl, false},
        {10, &State::takeSnapshot, false},
    };
};

// Four fixed palette colours and two empty categories; no handler here adds a category, so
// contents can only go into these two.
CollaborationState::CollaborationState(SessionRegistry& sessions, std::string adminPassword)
    : m_sessions(sessions), m_adminPassword(std::move(adminPassword)),
      m_palette{{0xE5, 0x39, 0x35}, {0x43, 0xA0, 0x47}, {0x1E, 0x88, 0xE5}, {0xFD, 0xD8, 0x35}},
      m_categories{{"Notes", {}}, {"Documents", {}}}
{
}

void CollaborationState::addCommands(CommandTable& table)
{
    // Each closure captures `row` by value and `this`. A missing version byte gives bad fields,
    // and a wrong version gives refused without running the handler: on category 8, version 2
    // returns status OK with the body {kNo}.
    auto addRows = [&](std::uint8_t category, std::span<const CommandRow> rows, bool versioned) {
        for (const CommandRow& row : rows) {
            table.add(kProgramExtension, category, row.command,
                      [this, row, versioned](CommandRequest& request, ProgressSink&) -> CommandResult {
                          std::uint8_t version = 0;
                          if (versioned && !request.fields.u8(version))
                              return {kStatusBadFields, {}};
                          const Reply reply = versioned && version != kCommandVersion
                                                  ? refused()
                                                  : run(row.handler, request.session.clientId(), request.fields);
                          // A failed status, or a row without a result, replies with the status
                          // and an empty body; otherwise the body is the result byte followed by
                          // the tail.
                          if (reply.status != kStatusOk || !row.answersResult)
                              return {reply.status, {}};
                          return {kStatusOk, Packer().u8(reply.result).raw(reply.tail).take()};
                      });
        }
    };
    addRows(kCollaborationCategory, CollaborationCommandRows::collaboration, true);
    addRows(kConferenceCategory, CollaborationCommandRows::conference, false);
}

CollaborationState::Reply CollaborationState::run(Handler handler, const std::string& clientId, Unpacker& fields)
{
    // The lock covers the whole handler, broadcasts included. std::mutex is not recursive, so a
    // handler must never call run, content or sessionEnded.
    std::lock_guard<std::mutex> guard(m_lock);
    Call call{clientId, fields};
    return (this->*handler)(call);
}

// Builds the version byte and body of content type 19 (whether a conference runs) or 20 (palette,
// icons and category names). Any other type returns false and leaves versionAndBody as it was.
bool CollaborationState::content(std::uint8_t type, Bytes& versionAndBody)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Packer out;
    out.u8(kContentVersion);
    if (type == kConferenceContent) {
        out.u8(m_conferenceRunning ? 1 : 0);
    } else if (type == kCollaborationContent) {
        out.u32(static_cast<std::uint32_t>(m_palette.size()));
        for (const Color& color : m_palette)
            writeColor(out, color);
        out.u32(static_cast<std::uint32_t>(m_icons.size()));
        for (const Icon& icon : m_icons)
            writeIcon(out, icon);
        out.u32(0);   // no icons around the view
        out.u32(static_cast<std::uint32_t>(m_categories.size()));
        for (const Category& category : m_categories)
            out.text(category.name);
    } else {
        return false;
    }
    versionAndBody = out.take();
    return true;
}

// ---- lookups ------------------------------------------------------------------------------------------

bool CollaborationState::opens(const Item& item, const std::string& password) const
{
    // The item's own password opens it, and so does the server's admin password.
    return password == item.password || password == m_adminPassword;
}

CollaborationState::Icon* CollaborationState::findIcon(std::uint32_t id)
{
    // A linear search; the pointer stays valid until m_icons changes.
    auto it = std::find_if(m_icons.begin(), m_icons.end(), [&](const Icon& icon) { return icon.id == id; });
    return it == m_icons.end() ? nullptr : &*it;
}

CollaborationState::Category* CollaborationState::findCategory(const std::string& name)
{
    auto it = std::find_if(m_categories.begin(), m_categories.end(), [&](const Category& c) { return c.name == name; });
    return it == m_categories.end() ? nullptr : &*it;
}

// Looks across every category and returns the first match in category order; `category`, when
// given, receives the category that holds it.
CollaborationState::Content* CollaborationState::findContent(std::uint32_t id, Category** category)
{
    for (Category& c : m_categories) {
        for (Content& content : c.contents) {
            if (content.id == id) {
                if (category)
                    *category = &c;
                return &content;
            }
        }
    }
    return nullptr;
}

CollaborationState::Content* CollaborationState::findContent(const std::string& categoryName, std::uint32_t id)
{
    Category* category = nullptr;
    Content* content = findContent(id, &category);
    // A content whose id matches but which lies in another category gives null.
    return content != nullptr && category->name == categoryName ? content : nullptr;
}

// Searches the trees of every content, because checkComment receives the comment id alone.
CollaborationState::Comment* CollaborationState::findComment(std::uint32_t id, Content** owner)
{
    for (Category& category : m_categories) {
        for (Content& content : category.contents) {
            if (Comment* comment = findInTree(content.comments, id, 1, nullptr)) {
                if (owner)
                    *owner = &content;
                return comment;
            }
        }
    }
    return nullptr;
}

// ---- notifications ----------------------------------------------------------------------------------

void CollaborationState::broadcast(std::uint8_t code, const Bytes& payload)
{
    // Packs the data update once and pushes the same bytes to every session that has not ended,
    // the sender's included.
    Packer message;
    appendDataUpdate(message, kProgramExtension, code, payload);
    const Bytes bytes = message.take();
    m_sessions.forEach([&](Session& session) {
        if (!session.ended())
            session.pushData(bytes);
    });
}

void CollaborationState::sendTo(const std::string& clientId, std::uint8_t code, const Bytes& payload)
{
    Packer message;
    appendDataUpdate(message, kProgramExtension, code, payload);
    const Bytes bytes = message.take();
    // Every live session with that client id receives it, if there is more than one.
    m_sessions.forEach([&](Session& session) {
        if (session.clientId() == clientId && !session.ended())
            session.pushData(bytes);
    });
}

void CollaborationState::notifyCollaboration(std::uint8_t command, const std::string* category, const Bytes& body)
{
    Packer payload;
    // The command byte and the version byte, then the category only for contents and comments;
    // icon notifications have none.
    payload.u8(command).u8(kCommandVersion);
    if (category)
        payload.text(*category);
    broadcast(kCollaborationNotify, payload.raw(body).take());
}

// An item's password check: {uint32 id, string password}.
CollaborationState::Reply CollaborationState::checkPassword(Call& call,
                                                            const std::function<const Item*(std::uint32_t)>& find)
{
    // Both fields must be readable before the lookup, so an unknown id with a readable password is
    // refused, not unreadable.
    std::uint32_t id = 0;
    std::string password;
    if (!call.fields.u32(id) || !readText(call.fields, password))
        return unreadable();
    const Item* item = find(id);
    return item != nullptr && opens(*item, password) ? done() : refused();
}

// ---- icons --------------------------------------------------------------------------------------------

CollaborationState::Reply CollaborationState::createIcon(Call& call)
{
    Icon icon;
    // Fields come in the order name, author, colour (blue, green, red), diameter, password.
    if (!readText(call.fields, icon.name) || !readText(call.fields, icon.author) ||
        !readCommandColor(call.fields, icon.color) || !call.fields.u32(icon.diameter) ||
        !readText(call.fields, icon.password))
        return unreadable();
    if (m_icons.size() >= kMaxItems)
        return refused();
    // The id and dates are set only once every check has passed.
    icon.id = nextId();
    icon.created = icon.modified = now();
    m_icons.push_back(icon);
    Packer body;
    writeIcon(body, icon);
    notifyCollaboration(kNewIcon, nullptr, body.bytes());
    return done();
}

CollaborationState::Reply CollaborationState::editIcon(Call& call)
{
    std::uint32_t id = 0, flags = 0;
    EditValues values;
    std::string password;
    if (!call.fields.u32(id) || !call.fields.u32(flags) || !readEdit(call.fields, flags, kIconEdit, values) ||
        !readText(call.fields, password))
        return unreadable();
    Icon* icon = findIcon(id);
    if (icon == nullptr || !opens(*icon, password))
        return refused();
    // The notification body is the icon id, then the notified flags, fields and modification date.
    notifyCollaboration(kEditIcon, nullptr, editNow(*icon, Packer().u32(id), flags, kIconEdit, values));
    return done();
}

CollaborationState::Reply CollaborationState::deleteIcon(Call& call)
{
    std::uint32_t id = 0;
    std::string password;
    if (!call.fields.u32(id) || !readText(call.fields, password))
        return unreadable();
    Icon* icon = findIcon(id);
    if (icon == nullptr || !opens(*icon, password))
        return refused();
    // The contents attached to it keep their icon id, as the clients' models do.
    m_icons.erase(m_icons.begin() + (icon - m_icons.data()));
    notifyCollaboration(kDeleteIcon, nullptr, Packer().u32(id).take());
    return done();
}

// Commands 3 and 4: may the icon be edited, deleted (the same test).
CollaborationState::Reply CollaborationState::checkIcon(Call& call)
{
    return checkPassword(call, [this](std::uint32_t id) -> const Item* { return findIcon(id); });
}

// The view of the sender would move to the icon; the test server shows no scene.
CollaborationState::Reply CollaborationState::jumpToIcon(Call& call)
{
    std::uint32_t id = 0;
    if (!call.fields.u32(id))
        return unreadable();
    // No state changes; the reply only tells whether the icon exists.
    return findIcon(id) != nullptr ? done() : refused();
}

// ---- generic contents ---------------------------------------------------------------------------------

CollaborationState::Reply CollaborationState::updateCategory(Call& call)
{
    std::string name;
    if (!readText(call.fields, name))
        return unreadable();
    const Category* category = findCategory(name);
    if (category == nullptr)
        return refused();
    Packer tail;
    // The tail is the count, then one record per content of that category, in insertion order.
    tail.u32(static_cast<std::uint32_t>(category->contents.size()));
    for (const Content& content : category->contents)
        writeContent(tail, content);
    return done(tail.take());
}

CollaborationState::Reply CollaborationState::createContent(Call& call)
{
    std::string categoryName;
    Content content;
    if (!readText(call.fields, categoryName) || !call.fields.u32(content.iconId) ||
        !readText(call.fields, content.name) || !readText(call.fields, content.author) ||
        !readData(call.fields, content.data) || !readText(call.fields, content.password))
        return unreadable();
    Category* category = findCategory(categoryName);
    std::size_t contents = 0;
    for (const Category& c : m_categories)
        contents += c.contents.size();
    // The limit counts contents over all categories together. An icon id of 0 attaches no icon,
    // and any other id must name an existing icon.
    if (category == nullptr || contents >= kMaxItems || (content.iconId != 0 && findIcon(content.iconId) == nullptr))
        return refused();
    content.id = nextId();
    content.created = content.modified = now();
    // The body is written before the content is moved into its category, because it is moved-from
    // afterwards.
    Packer body;
    writeContent(body, content);
    category->contents.push_back(std::move(content));
    notifyCollaboration(kNewContent, &category->name, body.bytes());
    return done();
}

CollaborationState::Reply CollaborationState::downloadData(Call& call)
{
    std::string category;
    std::uint32_t id = 0;
    if (!readText(call.fields, category) || !call.fields.u32(id))
        return unreadable();
    const Content* content = findContent(category, id);
    // The data travels in the tail as a binary field.
    return content != nullptr ? done(Packer().binary(content->data).take()) : refused();
}

CollaborationState::Reply CollaborationState::editContent(Call& call)
{
    std::string category, password;
    std::uint32_t id = 0, flags = 0;
    EditValues values;
    if (!readText(call.fields, category) || !call.fields.u32(id) || !call.fields.u32(flags) ||
        !readEdit(call.fields, flags, kContentEdit, values) || !readText(call.fields, password))
        return unreadable();
    Content* content = findContent(category, id);
    // The new icon is checked only when its bit is set, and a new icon id of 0 detaches the
    // content from any icon.
    if (content == nullptr || !opens(*content, password) ||
        ((flags & kNewIconFlag) != 0 && values.iconId != 0 && findIcon(values.iconId) == nullptr))
        return refused();
    notifyCollaboration(kUpdateContent, &category,
                        editNow(*content, Packer().u32(id), flags, kContentEdit, values));
    return done();
}

// Commands 16 and 17: may the content be edited, deleted (the same test; no category is sent).
CollaborationState::Reply CollaborationState::checkContent(Call& call)
{
    return checkPassword(call, [this](std::uint32_t id) -> const Item* { return findContent(id); });
}

CollaborationState::Reply CollaborationState::deleteContent(Call& call)
{
    std::string categoryName, password;
    std::uint32_t id = 0;
    if (!readText(call.fields, categoryName) || !call.fields.u32(id) || !readText(call.fields, password))
        return unreadable();
    Content* content = findContent(categoryName, id);
    if (content == nullptr || !opens(*content, password))
        return refused();
    // It cannot be null: findContent already matched the content to this category name.
    Category* category = findCategory(categoryName);
    // Deducted before the erase, while `content` is still valid; otherwise createComment's limit
    // would go on counting the deleted comments.
    m_commentCount -= commentsIn(content->comments);
    category->contents.erase(category->contents.begin() + (content - category->contents.data()));
    notifyCollaboration(kDeleteContent, &categoryName, Packer().u32(id).take());
    return done();
}

// ---- comments -----------------------------------------------------------------------------------------

CollaborationState::Reply CollaborationState::createComment(Call& call)
{
    std::string category;
    std::uint32_t contentId = 0, parentId = 0;
    Comment comment;
    if (!readText(call.fields, category) || !call.fields.u32(contentId) || !call.fields.u32(parentId) ||
        !readText(call.fields, comment.name) || !readText(call.fields, comment.author) ||
        !readText(call.fields, comment.message) || !readText(call.fields, comment.password))
        return unreadable();
    Content* content = findContent(category, contentId);
    if (content == nullptr || m_commentCount >= kMaxItems)
        return refused();
    std::vector<Comment>* siblings = &content->comments;
    // A parent id of 0 makes a top-level comment; any other parent must lie in this same content.
    if (parentId != 0) {
        int level = 0;
        Comment* parent = findInTree(content->comments, parentId, 1, &level);
        // The new comment sits one level below its parent, so a parent at kMaxCommentDepth - 1 is
        // accepted and one at kMaxCommentDepth is refused, and the tree never goes deeper than
        // kMaxCommentDepth.
        if (parent == nullptr || level >= kMaxCommentDepth)
            return refused();
        siblings = &parent->answers;
    }
    comment.id = nextId();
    comment.created = comment.modified = now();
    Packer body;
    // The content and parent ids, then the comment record, whose answer count is 0.
    body.u32(contentId).u32(parentId);
    writeComment(body, comment);
    siblings->push_back(std::move(comment));
    ++m_commentCount;
    notifyCollaboration(kNewComment, &category, body.bytes());
    return done();
}

CollaborationState::Reply CollaborationState::downloadComments(Call& call)
{
    std::string category;
    std::uint32_t id = 0;
    if (!readText(call.fields, category) || !call.fields.u32(id))
        return unreadable();
    const Content* content = findContent(category, id);
    if (content == nullptr)
        return refused();
    Packer tail;
    // The tail is the whole tree of the content.
    writeCommentTree(tail, content->comments);
    return done(tail.take());
}

CollaborationState::Reply CollaborationState::deleteComment(Call& call)
{
    std::string category, password;
    std::uint32_t contentId = 0, id = 0;
    if (!readText(call.fields, category) || !call.fields.u32(contentId) || !call.fields.u32(id) ||
        !readText(call.fields, password))
        return unreadable();
    Content* content = findContent(category, contentId);
    // The comment is looked for only inside the content the command names.
    const Comment* comment = content ? findInTree(content->comments, id, 1, nullptr) : nullptr;
    if (comment == nullptr || !opens(*comment, password))
        return refused();
    // Removes the comment together with its answers, and m_commentCount drops by all of them.
    m_commentCount -= removeFromTree(content->comments, id);
    notifyCollaboration(kDeleteComment, &category, Packer().u32(contentId).u32(id).take());
    return done();
}

// Commands 12 and 13: may the comment be deleted, edited (the same test; the comment id alone).
CollaborationState::Reply CollaborationState::checkComment(Call& call)
{
    // findComment looks through every content, because the command carries no category or content
    // id.
    return checkPassword(call, [this](std::uint32_t id) -> const Item* { return findComment(id); });
}

CollaborationState::Reply CollaborationState::editComment(Call& call)
{
    std::string category, password;
    std::uint32_t contentId = 0, id = 0, flags = 0;
    EditValues values;
    if (!readText(call.fields, category) || !call.fields.u32(contentId) || !call.fields.u32(id) ||
        !call.fields.u32(flags) || !readEdit(call.fields, flags, kCommentEdit, values) ||
        !readText(call.fields, password))
        return unreadable();
    Content* content = findContent(category, contentId);
    Comment* comment = content ? findInTree(content->comments, id, 1, nullptr) : nullptr;
    if (comment == nullptr || !opens(*comment, password))
        return refused();
    notifyCollaboration(kEditComment, &category,
                        editNow(*comment, Packer().u32(contentId).u32(id), flags, kCommentEdit, values));
    return done();
}

// ---- conference -----------------------------------------------------------------------------------------

CollaborationState::ConferenceUser* CollaborationState::findUser(const std::string& name)
{
    // The lookup by name; userOf looks up by client id. joinConference refuses a client that is
    // already a user, so each client has at most one user.
    auto it = std::find_if(m_users.begin(), m_users.end(), [&](const ConferenceUser& u) { return u.name == name; });
    return it == m_users.end() ? nullptr : &*it;
}

CollaborationState::ConferenceUser* CollaborationState::userOf(const std::string& clientId)
{
    auto it = std::find_if(m_users.begin(), m_users.end(),
                           [&](const ConferenceUser& u) { return u.clientId == clientId; });
    return it == m_users.end() ? nullptr : &*it;
}

bool CollaborationState::isLecturer(const std::string& clientId) const
{
    // True when the user of that client has the lecturer's name.
    return std::any_of(m_users.begin(), m_users.end(), [&](const ConferenceUser& u) {
        return u.clientId == clientId && u.name == m_lecturer;
    });
}

void CollaborationState::addMessage(ConferenceMessage message)
{
    // The server stamps the date and drops any date the caller set.
    message.date = now();
    Packer record;
    writeMessage(record, message);
    broadcast(kMessageDataCode[message.kind], record.bytes());
    // Keeps at most kMaxMessages and drops the oldest first; the broadcast above has already gone
    // out.
    if (m_messages.size() >= kMaxMessages)
        m_messages.erase(m_messages.begin());
    m_messages.push_back(std::move(message));
}

// The user leaves (a leave message to every session); the lecturer role passes to the first
// remaining user, and the conference ends with its last user.
void CollaborationState::removeUser(const std::string& name)
{
    auto it = std::find_if(m_users.begin(), m_users.end(), [&](const ConferenceUser& u) { return u.name == name; });
    if (it == m_users.end())
        return;
    m_users.erase(it);
    // The leave message goes out even for the last user, before the stop is announced.
    addMessage({kUserLeave, {}, name, {}, {}, 0});
    if (m_users.empty()) {
        m_conferenceRunning = false;
        m_lecturer.clear();
        m_messages.clear();
        broadcast(kConferenceStopped, {});
    } else if (name == m_lecturer) {
        // Users are appended as they join, so the front is the earliest user still present.
        m_lecturer = m_users.front().name;
        addMessage({kNewLecturer, {}, m_lecturer, {}, {}, 0});
    }
}

Bytes CollaborationState::joinResult(const ConferenceUser& user) const
{
    Packer out;
    // The join result, the call id and application, then whether control is allowed.
    out.u32(kJoined).text(m_callId).text(m_callApplication).u8(m_controlAllowed ? 1 : 0).u8(1);
    out.text(user.name).text(m_lecturer);
    out.u32(static_cast<std::uint32_t>(m_users.size()));
    for (const ConferenceUser& u : m_users)
        out.text(u.name);
    // Unlike a broadcast, each message here is preceded by its kind, since one code carries them
    // all.
    out.u32(static_cast<std::uint32_t>(m_messages.size()));
    for (const ConferenceMessage& message : m_messages) {
        out.u8(message.kind);
        writeMessage(out, message);
    }
    return out.take();
}

CollaborationState::Reply CollaborationState::checkStartPassword(Call& call)
{
    std::string password;
    if (!readText(call.fields, password))
        return unreadable();
    // A start is allowed only while no conference runs and only with the admin password.
    return !m_conferenceRunning && password == m_adminPassword ? done() : refused();
}

CollaborationState::Reply CollaborationState::checkJoinPassword(Call& call)
{
    std::string password;
    if (!readText(call.fields, password))
        return unreadable();
    return m_conferenceRunning && password == m_conferencePassword ? done() : refused();
}

CollaborationState::Reply CollaborationState::startConference(Call& call)
{
    std::string userName, conferencePassword, callId, callApplication, host, password;
    std::uint8_t control = 0;
    std::uint32_t port = 0;
    // The host and port are read so that the password after them can be reached; they are not
    // kept.
    if (!readText(call.fields, userName) || !readText(call.fields, conferencePassword) ||
        !readText(call.fields, callId) || !readText(call.fields, callApplication) || !call.fields.u8(control) ||
        !readText(call.fields, host) || !call.fields.u32(port) || !readText(call.fields, password))
        return unreadable();
    // Refused when a conference runs, the admin password is wrong, or the user name is empty.
    if (m_conferenceRunning || password != m_adminPassword || userName.empty())
        return refused();
    m_conferenceRunning = true;
    m_conferencePassword = conferencePassword;
    m_callId = callId;
    m_callApplication = callApplication;
    m_controlAllowed = control != 0;
    m_lecturer = userName;
    m_controlUser.clear();
    m_messages.clear();
    // The starter becomes the only user and the lecturer; the message list starts empty, and no
    // join message is added for the starter.
    m_users = {{userName, call.clientId}};
    // Every session learns of the start, and only the starter receives the join result.
    broadcast(kConferenceStarted, {});
    sendTo(call.clientId, kJoinResult, joinResult(m_users.front()));
    return done();
}

CollaborationState::Reply CollaborationState::stopConference(Call& call)
{
    // Only the lecturer can stop the conference.
    if (!m_conferenceRunning || !isLecturer(call.clientId))
        return refused();
    m_conferenceRunning = false;
    m_users.clear();
    m_messages.clear();
    m_lecturer.clear();
    broadcast(kConferenceStopped, {});
    return done();
}

CollaborationState::Reply CollaborationState::joinConference(Call& call)
{
    std::string userName, password;
    if (!readText(call.fields, userName) || !readText(call.fields, password))
        return unreadable();
    std::uint32_t error = kJoined;
    // The order of the tests decides the error: with no conference the password is never compared,
    // and with a wrong password the name is never checked.
    if (!m_conferenceRunning)
        error = kNoConference;
    else if (password != m_conferencePassword)
        error = kBadPassword;
    else if (userName.empty() || findUser(userName) != nullptr || userOf(call.clientId) != nullptr)
        error = kBadUserName;
    if (error != kJoined) {
        // The client learns of the failure from this update alone, because the reply of this row
        // carries no result byte.
        sendTo(call.clientId, kJoinResult, Packer().u32(error).take());
        return refused();
    }
    m_users.push_back({userName, call.clientId});
    // The joiner's list holds the messages so far; its own join message comes to everyone after.
    sendTo(call.clientId, kJoinResult, joinResult(m_users.back()));
    addMessage({kUserJoin, {}, userName, {}, {}, 0});
    return done();
}

CollaborationState::Reply CollaborationState::sendMessage(Call& call)
{
    std::string text;
    if (!readText(call.fields, text))
        return unreadable();
    // Only a conference user can send; the author is the user's name, not a name taken from the
    // fields.
    const ConferenceUser* sender = userOf(call.clientId);
    if (sender == nullptr)
        return refused();
    addMessage({kText, {}, sender->name, text, {}, 0});
    return done();
}

CollaborationState::Reply CollaborationState::shareContent(Call& call)
{
    std::string category;
    std::uint32_t id = 0;
    if (!readText(call.fields, category) || !call.fields.u32(id))
        return unreadable();
    const ConferenceUser* sender = userOf(call.clientId);
    // The shared content must exist in the named category.
    if (sender == nullptr || findContent(category, id) == nullptr)
        return refused();
    addMessage({kShare, {}, sender->name, {}, category, id});
    return done();
}

CollaborationState::Reply CollaborationState::changeLecturer(Call& call)
{
    std::string name;
    if (!readText(call.fields, name))
        return unreadable();
    // The new lecturer must be a user, and may be the lecturer already.
    if (!isLecturer(call.clientId) || findUser(name) == nullptr)
        return refused();
    m_lecturer = name;
    addMessage({kNewLecturer, {}, name, {}, {}, 0});
    return done();
}

CollaborationState::Reply CollaborationState::blockUser(Call& call)
{
    std::string name;
    if (!readText(call.fields, name))
        return unreadable();
    // The lecturer cannot block itself. The blocked user's session stays open; only its conference
    // user is removed.
    if (!isLecturer(call.clientId) || findUser(name) == nullptr || name == m_lecturer)
        return refused();
    removeUser(name);
    return done();
}

// Control of the view is the simulation's; the test server only keeps who has it.
CollaborationState::Reply CollaborationState::giveControl(Call& call)
{
    std::string name;
    if (!readText(call.fields, name))
        return unreadable();
    if (!isLecturer(call.clientId) || findUser(name) == nullptr)
        return refused();
    // Only recorded; nothing is broadcast.
    m_controlUser = name;
    return done();
}

CollaborationState::Reply CollaborationState::takeSnapshot(Call& call)
{
    const ConferenceUser* sender = userOf(call.clientId);
    if (sender == nullptr)
        return refused();
    // The snapshot is only a message; no picture is kept.
    addMessage({kSnapshot, {}, sender->name, {}, {}, 0});
    return done();
}

void CollaborationState::sessionEnded(const std::string& clientId)
{
    // Takes the lock itself, since it is called from outside run.
    std::lock_guard<std::mutex> guard(m_lock);
    if (const ConferenceUser* user = userOf(clientId))
        removeUser(std::string(user->name));
}

}  // namespace ts
