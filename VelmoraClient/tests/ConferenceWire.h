#pragma once
// Conference records as the server sends them, written with the library's own writers. A
// record is a list of fields, each with the text its reader throws when the payload ends just
// before it, so a test can cut a record before every field. And the conference's script API.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <KyrnScriptInstance.h>

#include "modules/ConferenceModule.h"
#include "project/ProjectUnit.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace conference_wire {

struct Field {
  std::vector<uint8_t> Bytes;
  std::string Failure;  // empty: the reader does not fail there (or the field is not cut)
};
using Record = std::vector<Field>;

inline std::vector<uint8_t> Written(const std::function<void(kyrn_blob*)>& write) {
  kyrn_blob* blob = nullptr;
  velmora::kyrn_api.kyrn_blob_create(&blob);
  velmora::TKyrnBlobPtr owned(blob);
  write(blob);
  uint8_t* data = nullptr;
  velmora::kyrn_api.kyrn_blob_get_pointer(blob, &data);
  const auto size = size_t(velmora::kyrn_api.kyrn_blob_get_size(blob));
  return size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
}

inline Field U8(uint8_t value, std::string failure = {}) {
  return {Written([&](kyrn_blob* b) { velmora::kyrn_api.kyrn_blob_write_uint8(b, value); }), std::move(failure)};
}
inline Field U32(uint32_t value, std::string failure = {}) {
  return {Written([&](kyrn_blob* b) { velmora::kyrn_api.kyrn_blob_write_uint32(b, value); }), std::move(failure)};
}
inline Field Bool(bool value, std::string failure = {}) { return U8(value ? 1 : 0, std::move(failure)); }
inline Field Str(const QString& value, std::string failure = {}) {
  return {Written([&](kyrn_blob* b) { velmora::WriteBlobString(b, value, "string"); }), std::move(failure)};
}
inline Field Ansi(const std::string& value, std::string failure = {}) {
  return {Written([&](kyrn_blob* b) { velmora::kyrn_api.kyrn_blob_write_ansistring(b, value.c_str()); }),
          std::move(failure)};
}
inline Field Date(int year, int month, int day, int hour, int minute, int second, std::string failure = {}) {
  return {Written([&](kyrn_blob* b) {
            velmora::kyrn_api.kyrn_blob_write_datetime(b, year, month, day, hour, minute, second);
          }),
          std::move(failure)};
}

inline Record operator+(Record first, const Record& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The bytes of the first `count` fields (all of them by default).
inline std::vector<uint8_t> Bytes(const Record& record, size_t count = SIZE_MAX) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < record.size() && i < count; ++i) {
    bytes.insert(bytes.end(), record[i].Bytes.begin(), record[i].Bytes.end());
  }
  return bytes;
}

// ---- message records -------------------------------------------------------------------------

inline Record BaseRecord(const QString& author) {
  return {Date(2026, 3, 14, 9, 26, 53, "Impossible to construct new conference message. Impossible to read date of message."),
          Str(author, "Impossible to construct new conference message. Impossible to read author of message.")};
}
inline Record TextRecord(const QString& author, const QString& text) {
  return BaseRecord(author) +
         Record{Str(text, "Impossible to construct new conference text message. Impossible to read message text.")};
}
inline Record ShareRecord(const QString& author, const std::string& category, uint32_t id) {
  return BaseRecord(author) +
         Record{Ansi(category, "Impossible to construct new conference share message. Impossible to read content type."),
                U32(id, "Impossible to construct new conference share message. Impossible to read content id.")};
}

// ---- join reply (data code 43) ------------------------------------------------------------------

inline Record UserList(const std::vector<QString>& names) {
  Record record{U32(uint32_t(names.size()),
                    "Impossible to parse conference users list. Impossible to read number of users.")};
  for (const QString& name : names) {
    record.push_back(Str(name, "Impossible to parse conference users list. Impossible to user name."));
  }
  return record;
}

// A message list record of `count` entries made of `entries` (type code + record each). Only
// its count can fail: a broken entry is dropped.
inline Record MessageList(uint32_t count, const Record& entries) {
  Record record{U32(count, "Impossible to parse conference messages list. Impossible to read number of messages.")};
  for (Field field : entries) {
    field.Failure.clear();
    record.push_back(std::move(field));
  }
  return record;
}

struct JoinReply {
  QString CallId = "lecturer.call";
  QString CallApplication = "org.example.Caller";
  bool Control = true;
  bool Snapshot = true;
  QString UserName = "ann";
  QString AdminName = "bob";
  std::vector<QString> Users = {"ann", "bob"};
  Record Messages = MessageList(0, {});
};

inline Record JoinRecord(const JoinReply& reply) {
  const std::string join = "Impossible to join the conference. ";
  return Record{U32(0, join + "Impossible to read the command result."),
                Str(reply.CallId, join + "Impossible to read the skype id."),
                Str(reply.CallApplication, join + "Impossible to read the skype application name."),
                Bool(reply.Control, join + "Impossible to read control permission."),
                Bool(reply.Snapshot, join + "Impossible to read snapshot permission."),
                Str(reply.UserName, join + "Impossible to read the user name."),
                Str(reply.AdminName, join + "Impossible to read the admin name.")} +
         UserList(reply.Users) + reply.Messages;
}

// Registers the project's script API and, since no collaboration module hands out the
// conference module yet, the module as the global ConferenceModule.
inline void RegisterWithConferenceModule(velmora::TProject& project, TKyrnScriptInstance& instance) {
  project.Register(instance);
  instance.RegisterGlobalProperty("VelmoraConferenceModule ConferenceModule",
                                  static_cast<TKyrnObject*>(ConferenceModuleOf(project)));
}

}  // namespace conference_wire
