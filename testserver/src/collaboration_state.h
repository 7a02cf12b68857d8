#pragma once
// The collaboration and the conference of the test server: one state shared by every session,
// so that two clients connected to the same server see each other's changes.
//
// Collaboration (program commands of category 8, each beginning with the uint8 command version 1):
// icons with a palette, categories ("Notes", "Documents") holding generic contents with their data
// and comment trees. The execute commands are answered {uint8 status 0, uint8 result, tail}: the
// result is 1 when the action was done or the check allows it, 0 when it was refused; only the
// update (6), data download (8) and comment download (10) carry a tail, and only with result 1.
// Fields that cannot be read (or a text or data block beyond the bounds below) get the status 2.
// An item opens with its own password or the administrator password (--admin-password). Every
// change goes to every session, the sender included, as the data update {"velmora", 41}:
//   0 new icon {icon}                1 edit icon {id, flags, fields, date}   2 delete icon {id}
//   4 new content {category, content}            5 new comment {category, content id, parent id, comment}
//   6 delete comment {category, content id, comment id}
//   7 edit comment {category, content id, comment id, flags, fields, date}
//   8 update content {category, content id, flags, fields, date}   9 delete content {category, id}
// (each after the uint8 command and the uint8 command version 1).
//
// Conference (commands of category 5, no version byte): 0/1 check the start (administrator)
// and join passwords; 2 start: the sender becomes the first user and the lecturer, every session
// gets the data update 44 and the sender its join result 43; 4 join: the joiner gets 43 (result
// 0, or 1 bad user name, 2 no conference, 3 bad password), then every session the user-join
// message 50; 3 stop (the lecturer only): 45; 5 message: 47; 6 share a content: 52; 7 change
// lecturer (the lecturer only): 48; 8 block a user (the lecturer only): 51; 9 give control: kept
// only; 10 snapshot: 49. A session that ends leaves the conference (51 to the others).
//
// The content types 19 (is a conference running) and 20 (palette, icons, categories) come from
// this state. Per-session answers and contents set by a test still win (the command path
// looks at them first).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "wire.h"

namespace ts {

class CollaborationState {
public:
    // Bounds on what a client may store.
    static constexpr std::size_t kMaxTextBytes = 64 * 1024;
    static constexpr std::size_t kMaxDataBytes = 16u << 20;
    static constexpr std::size_t kMaxItems = 10000;          // icons, contents and comments each
    static constexpr std::size_t kMaxMessages = 1000;        // the oldest conference messages go
    static constexpr int kMaxCommentDepth = 256;             // levels of a comment tree

    CollaborationState(SessionRegistry& sessions, std::string adminPassword);

    // Commands of category 8 and 5; one row of the command table per command.
    void addCommands(CommandTable& table);
    // Content types 19 and 20 {uint8 version, body}; false for other types.
    bool content(std::uint8_t type, Bytes& versionAndBody);
    // The session's user leaves the conference.
    void sessionEnded(const std::string& clientId);

    struct Color {
        std::uint8_t red = 0, green = 0, blue = 0;
    };
    struct Stamp {
        int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    };
    struct Item {
        std::uint32_t id = 0;
        std::string name;   // the title of a comment
        std::string author;
        Stamp created, modified;
        std::string password;
    };
    struct Icon : Item {
        Color color;
        std::uint32_t diameter = 0;
    };
    struct Comment : Item {
        std::string message;
        std::vector<Comment> answers;
    };
    struct Content : Item {
        std::uint32_t iconId = 0;
        Bytes data;
        std::vector<Comment> comments;
    };
    struct Category {
        std::string name;
        std::vector<Content> contents;
    };
    struct ConferenceUser {
        std::string name;
        std::string clientId;
    };
    struct ConferenceMessage {
        std::uint8_t kind = 0;   // the type code of the message list record
        Stamp date;
        std::string author;
        std::string text;        // text messages
        std::string category;    // share messages
        std::uint32_t contentId = 0;
    };

    // What a command handler gets: the session that sent it and its fields after the
    // category and command bytes (and after the version byte for category 8).
    struct Call {
        const std::string& clientId;
        Unpacker& fields;
    };
    struct Reply {
        std::uint8_t status = 0;     // 0: the command was read; 2: fields unreadable
        std::uint8_t result = 0;     // category 8 executes and the checks of category 5
        Bytes tail;
    };
    using Handler = Reply (CollaborationState::*)(Call&);

private:
    friend struct CollaborationCommandRows;

    // Category 8.
    Reply createIcon(Call& call);
    Reply editIcon(Call& call);
    Reply deleteIcon(Call& call);
    Reply checkIcon(Call& call);
    Reply jumpToIcon(Call& call);
    Reply updateCategory(Call& call);
    Reply createContent(Call& call);
    Reply downloadData(Call& call);
    Reply createComment(Call& call);
    Reply downloadComments(Call& call);
    Reply deleteComment(Call& call);
    Reply checkComment(Call& call);
    Reply editComment(Call& call);
    Reply editContent(Call& call);
    Reply checkContent(Call& call);
    Reply deleteContent(Call& call);
    // Category 5.
    Reply checkStartPassword(Call& call);
    Reply checkJoinPassword(Call& call);
    Reply startConference(Call& call);
    Reply stopConference(Call& call);
    Reply joinConference(Call& call);
    Reply sendMessage(Call& call);
    Reply shareContent(Call& call);
    Reply changeLecturer(Call& call);
    Reply blockUser(Call& call);
    Reply giveControl(Call& call);
    Reply takeSnapshot(Call& call);

    Reply run(Handler handler, const std::string& clientId, Unpacker& fields);
    Reply checkPassword(Call& call, const std::function<const Item*(std::uint32_t)>& find);
    bool opens(const Item& item, const std::string& password) const;
    Icon* findIcon(std::uint32_t id);
    Category* findCategory(const std::string& name);
    Content* findContent(std::uint32_t id, Category** category = nullptr);
    Content* findContent(const std::string& category, std::uint32_t id);
    Comment* findComment(std::uint32_t id, Content** content = nullptr);
    std::uint32_t nextId() { return m_nextId++; }

    // Pushes one data update to every session, or to one.
    void broadcast(std::uint8_t code, const Bytes& payload);
    void sendTo(const std::string& clientId, std::uint8_t code, const Bytes& payload);
    void notifyCollaboration(std::uint8_t command, const std::string* category, const Bytes& body);
    void addMessage(ConferenceMessage message);
    ConferenceUser* findUser(const std::string& name);
    ConferenceUser* userOf(const std::string& clientId);
    bool isLecturer(const std::string& clientId) const;
    void removeUser(const std::string& name);
    Bytes joinResult(const ConferenceUser& user) const;

    SessionRegistry& m_sessions;
    const std::string m_adminPassword;
    std::mutex m_lock;
    std::uint32_t m_nextId = 1;
    std::size_t m_commentCount = 0;
    std::vector<Color> m_palette;
    std::vector<Icon> m_icons;
    std::vector<Category> m_categories;

    bool m_conferenceRunning = false;
    std::string m_conferencePassword;
    std::string m_callId;
    std::string m_callApplication;
    bool m_controlAllowed = false;
    std::string m_lecturer;
    std::string m_controlUser;
    std::vector<ConferenceUser> m_users;
    std::vector<ConferenceMessage> m_messages;
};

}  // namespace ts
