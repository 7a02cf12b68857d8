/*
 * Implements the fluent command builder. Each writer appends one field to the owned blob through
 * kyrn_api. On a non-zero result it throws TClientError with the operation text followed by the
 * step text, so a chain stops at the first field that fails. Both public constructors lead into
 * the private one, which takes the blob from the handler and fails with the create step when that
 * blob is null. Inform and Execute end the chain by passing the blob to the handler, and the
 * builder keeps owning the blob until it goes out of scope.
 */
#include "connection/CommandBuilder.h"

#include "connection/Commandsunit.h"
#include "utils/ClientError.h"

namespace velmora {

// The thrown text matches the failure of a builder whose blob cannot be created, e.g.
// "[TEditModule::EditModel]" followed by kCreateStep.
TCommandHandler& CommandsOrThrow(TCommandHandler* commands, const QString& operation) {
  if (commands == nullptr) throw TClientError(operation + TCommandBuilder::kCreateStep);
  return *commands;
}

// The handler's CreateCommand returns null without a connection or on any error, and the delegated
// constructor turns that null into the create step's error.
TCommandBuilder::TCommandBuilder(TCommandHandler& commands, uint8_t category, uint8_t command, QString operation,
                                 const QString& createStep)
    : TCommandBuilder(commands, commands.CreateCommand(category, command), std::move(operation), createStep) {}

TCommandBuilder::TCommandBuilder(TCommandHandler& commands, TKyrnBlobPtr command, QString operation,
                                 const QString& createStep)
    : m_commands(&commands), m_command(std::move(command)), m_operation(std::move(operation)) {
  // m_operation is already set at this point, so a create failure also carries the operation text.
  if (!m_command) Fail(createStep);
}

TCommandBuilder TCommandBuilder::Custom(TCommandHandler& commands, const std::string& extension, QString operation,
                                        const QString& createStep) {
  return TCommandBuilder(commands, commands.CreateCustomCommand(extension), std::move(operation), createStep);
}

// Only steps written after this call use the new text.
TCommandBuilder& TCommandBuilder::Operation(const QString& operation) {
  m_operation = operation;
  return *this;
}

void TCommandBuilder::Fail(const QString& step) const { throw TClientError(m_operation + step); }

// A kyrn_blob_write_* call counts as successful only when it returns exactly 0.
TCommandBuilder& TCommandBuilder::Check(int result, const QString& step) {
  if (result != 0) Fail(step);
  return *this;
}

TCommandBuilder& TCommandBuilder::UInt8(uint8_t value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_uint8(Blob(), value), step);
}
TCommandBuilder& TCommandBuilder::Int8(int8_t value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_int8(Blob(), value), step);
}
TCommandBuilder& TCommandBuilder::UInt16(uint16_t value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_uint16(Blob(), value), step);
}
TCommandBuilder& TCommandBuilder::Int16(int16_t value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_int16(Blob(), value), step);
}
TCommandBuilder& TCommandBuilder::Int32(int32_t value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_int32(Blob(), value), step);
}
TCommandBuilder& TCommandBuilder::UInt32(uint32_t value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_uint32(Blob(), value), step);
}
TCommandBuilder& TCommandBuilder::Float(float value, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_float(Blob(), value), step);
}
// True is written as the byte 1 and false as 0.
TCommandBuilder& TCommandBuilder::Bool(bool value, const QString& step) {
  return UInt8(value ? 1 : 0, step);
}
// The string helpers throw by themselves, so they receive the full message (operation plus step)
// built in advance instead of going through Check.
TCommandBuilder& TCommandBuilder::String(const QString& value, const QString& step) {
  WriteBlobString(Blob(), value, m_operation + step);
  return *this;
}
TCommandBuilder& TCommandBuilder::StdString(const std::string& value, const QString& step) {
  WriteBlobStdString(Blob(), value, m_operation + step);
  return *this;
}
TCommandBuilder& TCommandBuilder::Binary(const QByteArray& bytes, const QString& step) {
  return Check(kyrn_api.kyrn_blob_write_binary(Blob(), bytes.constData(), uint64_t(bytes.size())), step);
}
// The length is written even for an empty array, so an empty file becomes a record holding just
// the uint32 0. Otherwise the raw bytes follow through kyrn_blob_write_direct.
TCommandBuilder& TCommandBuilder::File(const QByteArray& bytes, const QString& step) {
  Check(kyrn_api.kyrn_blob_write_uint32(Blob(), uint32_t(bytes.size())), step);
  if (bytes.isEmpty()) return *this;
  return Check(kyrn_api.kyrn_blob_write_direct(Blob(), bytes.constData(), uint64_t(bytes.size())), step);
}
TCommandBuilder& TCommandBuilder::Color(TAlphaColor color, const QString& step) {
  WriteBlobColor(Blob(), color, m_operation + step);
  return *this;
}

// The handler reports a failed send, including one without a connection, as false rather than an
// exception; that false becomes the step's error here.
void TCommandBuilder::Inform(const QString& step) {
  if (!m_commands->Inform(Blob())) Fail(step);
}

// A send that succeeds but gives a null answer also fails, which keeps the returned answer
// non-null.
TKyrnBlobPtr TCommandBuilder::Execute(const QString& step) {
  TKyrnBlobPtr answer;
  if (!m_commands->Execute(Blob(), answer) || !answer) Fail(step);
  return answer;
}

}  // namespace velmora
