#pragma once
// TCommandBuilder: one command on its way to the server. It owns its blob (freed on every
// path), writes the fields in the order they are given and sends the command as inform or
// execute. Every step that fails throws TClientError with the operation's text followed by the
// step's text, e.g. "Impossible to create content. " + "Impossible to write the name." or
// "[TEditModule::EditModel]" + "Impossible to send a command to the server.".
//
//   TCommandBuilder(commands, 0, 15, "")
//       .UInt8(offroad, "Impossible to write into command blob.")
//       .Int32(road->Index, "Impossible to write the road into command blob.")
//       .Inform();

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora {

class TCommandHandler;

class TCommandBuilder {
 public:
  static inline const QString kCreateStep = "Impossible to create the command to send to the server.";
  static inline const QString kSendStep = "Impossible to send a command to the server.";
  // The step texts the modules' commands share.
  static inline const QString kSendToServerStep = "Impossible to send command to server.";
  static inline const QString kResponseStep = "Impossible to get response from server.";
  static inline const QString kReadResultStep = "Impossible to read result.";

  // A program command (extension "velmora") of `category` and `command`.
  TCommandBuilder(TCommandHandler& commands, uint8_t category, uint8_t command, QString operation = {},
                  const QString& createStep = kCreateStep);
  // A command of the extension `extension`.
  static TCommandBuilder Custom(TCommandHandler& commands, const std::string& extension, QString operation = {},
                                const QString& createStep = kCreateStep);

  TCommandBuilder(TCommandBuilder&&) = default;
  TCommandBuilder& operator=(TCommandBuilder&&) = default;

  // The text put before the step texts from here on.
  TCommandBuilder& Operation(const QString& operation);

  TCommandBuilder& UInt8(uint8_t value, const QString& step);
  TCommandBuilder& Int8(int8_t value, const QString& step);
  TCommandBuilder& UInt16(uint16_t value, const QString& step);
  TCommandBuilder& Int16(int16_t value, const QString& step);
  TCommandBuilder& Int32(int32_t value, const QString& step);
  TCommandBuilder& UInt32(uint32_t value, const QString& step);
  TCommandBuilder& Float(float value, const QString& step);
  TCommandBuilder& Bool(bool value, const QString& step);
  TCommandBuilder& String(const QString& value, const QString& step);
  // A script string (UTF-8).
  TCommandBuilder& StdString(const std::string& value, const QString& step);
  // A binary block with its length.
  TCommandBuilder& Binary(const QByteArray& bytes, const QString& step);
  // A file record (uint32 length, then the bytes), the form kyrn_blob_write_file writes; the
  // caller has read and checked the file.
  TCommandBuilder& File(const QByteArray& bytes, const QString& step);
  // Three uint8: blue, green, red.
  TCommandBuilder& Color(TAlphaColor color, const QString& step);

  // Sends the command without waiting for an answer.
  void Inform(const QString& step = kSendStep);
  // Sends the command and returns the answer behind the protocol's status (never null).
  TKyrnBlobPtr Execute(const QString& step = kSendStep);

  kyrn_blob* Blob() const { return m_command.get(); }

 private:
  TCommandBuilder(TCommandHandler& commands, TKyrnBlobPtr command, QString operation, const QString& createStep);
  TCommandBuilder& Check(int result, const QString& step);
  [[noreturn]] void Fail(const QString& step) const;

  TCommandHandler* m_commands;
  TKyrnBlobPtr m_command;
  QString m_operation;
};

// The command helper `commands`; without one (no session), throws TClientError with
// `operation` followed by TCommandBuilder::kCreateStep, as a command that cannot be created.
TCommandHandler& CommandsOrThrow(TCommandHandler* commands, const QString& operation = {});

}  // namespace velmora
