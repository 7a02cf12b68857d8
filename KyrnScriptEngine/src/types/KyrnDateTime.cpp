/*
 * Wraps one date-time value, held as a double from kyrn_datetime, as the script's counted type
 * DateTime. Every constructor and conversion stores the value through SetValue, which also decodes
 * it into the cached year-to-millisecond fields that DecodeDateTime and the property getters read,
 * so those fields always match the value. Script factories and the ToLocalTime/ToUniversalTime
 * results are built with KyrnMakeForScript, and the conversions act on a copy, never on the
 * original. Register declares the type, its factories, methods, read-only properties, Object
 * casts, and the TimeCompareResult enum returned by DateTimeCmp.
 */
#include "KyrnDateTime.h"

#include <memory>
#include <stdexcept>

#include "base/KyrnDateTimeValue.h"
#include "KyrnScriptBuildHelper.h"

namespace dt = kyrn_datetime;

TKyrnDateTime::TKyrnDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                             uint16_t second, uint16_t msecond) {
  // The encoded date and the encoded time are combined by dt::Compose into the single stored
  // value.
  SetValue(dt::Compose(dt::EncodeDate(year, month, day), dt::EncodeTime(hour, minute, second, msecond)));
}

TKyrnDateTime::TKyrnDateTime(uint16_t year, uint16_t month, uint16_t day) {
  SetValue(dt::EncodeDate(year, month, day));
}

// A time alone: the stored value is only what EncodeTime gives, so the decoded date parts are
// whatever dt::Decode makes of a value with no date added.
TKyrnDateTime::TKyrnDateTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msecond) {
  SetValue(dt::EncodeTime(hour, minute, second, msecond));
}

// The default object holds the current moment from dt::Now; the script's DateTime() factory relies
// on it.
TKyrnDateTime::TKyrnDateTime() { SetValue(dt::Now()); }

// The base object is copied, then the value goes through SetValue, so the cached parts are decoded
// again rather than copied.
TKyrnDateTime::TKyrnDateTime(const TKyrnDateTime& other) : TKyrnObject(other) { SetValue(other.m_value); }

TKyrnDateTime::TKyrnDateTime(const TKyrnDateTime* other) {
  // Backs the script's DateTime(DateTime@) factory, whose handle may be null; that case throws
  // instead of reading through it.
  if (other == nullptr) throw std::invalid_argument("DateTime copy of a null DateTime");
  SetValue(other->m_value);
}

// m_value changes only here, and the cached parts are decoded right after; any new writer of
// m_value must also call Initialise or the parts go stale.
void TKyrnDateTime::SetValue(double value) {
  m_value = value;
  Initialise();
}

void TKyrnDateTime::Initialise() {
  const dt::Parts parts = dt::Decode(m_value);
  m_year = parts.Year;
  m_month = parts.Month;
  m_day = parts.Day;
  m_hour = parts.Hour;
  m_minute = parts.Minute;
  m_second = parts.Second;
  m_msecond = parts.MSecond;
}

// Both conversions replace the value in place and decode it again; scripts reach them only through
// the copying methods below.
void TKyrnDateTime::ConvertToLocalTime() { SetValue(dt::UniversalToLocal(m_value)); }

void TKyrnDateTime::ConvertToUniversalTime() { SetValue(dt::LocalToUniversal(m_value)); }

void TKyrnDateTime::DecodeDateTime(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* hour,
                                   uint16_t* minute, uint16_t* second, uint16_t* msecond) const {
  // Each output pointer is optional and a null one is skipped, so a caller can ask for the date
  // parts only.
  if (year) *year = m_year;
  if (month) *month = m_month;
  if (day) *day = m_day;
  if (hour) *hour = m_hour;
  if (minute) *minute = m_minute;
  if (second) *second = m_second;
  if (msecond) *msecond = m_msecond;
}

std::string TKyrnDateTime::ScriptToString(const std::string& format) const {
  return dt::Format(QString::fromUtf8(format), m_value).toUtf8().toStdString();
}

std::string TKyrnDateTime::ScriptToLocalString(const std::string& format) const {
  // Formats the value as converted by UniversalToLocal without storing it, so this object keeps
  // its own value.
  return dt::Format(QString::fromUtf8(format), dt::UniversalToLocal(m_value)).toUtf8().toStdString();
}

TKyrnDateTime* TKyrnDateTime::ScriptToLocalTime() const {
  // The copy sits in a unique_ptr so it is deleted if the conversion throws; release hands it to
  // the script only once converted.
  std::unique_ptr<TKyrnDateTime> copy(KyrnMakeForScript<TKyrnDateTime>(*this));
  copy->ConvertToLocalTime();
  return copy.release();
}

TKyrnDateTime* TKyrnDateTime::ScriptToUniversalTime() const {
  std::unique_ptr<TKyrnDateTime> copy(KyrnMakeForScript<TKyrnDateTime>(*this));
  copy->ConvertToUniversalTime();
  return copy.release();
}

TKyrnDateTime* TKyrnDateTime::FactoryDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                              uint16_t minute, uint16_t second, uint16_t msecond) {
  return KyrnMakeForScript<TKyrnDateTime>(year, month, day, hour, minute, second, msecond);
}

TKyrnDateTime* TKyrnDateTime::FactoryDate(uint16_t year, uint16_t month, uint16_t day) {
  return KyrnMakeForScript<TKyrnDateTime>(year, month, day);
}

TKyrnDateTime* TKyrnDateTime::FactoryTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msecond) {
  return KyrnMakeForScript<TKyrnDateTime>(hour, minute, second, msecond);
}

TKyrnDateTime* TKyrnDateTime::FactoryNow() { return KyrnMakeForScript<TKyrnDateTime>(); }

TKyrnDateTime* TKyrnDateTime::FactoryCopy(TKyrnDateTime* other) { return KyrnMakeForScript<TKyrnDateTime>(other); }

TKyrnTimeCompareResult TKyrnDateTime::DateTimeCmp(TKyrnDateTime* value1, TKyrnDateTime* value2) {
  // Either handle may be null from script; that throws before any value is read.
  if (value1 == nullptr || value2 == nullptr) throw std::invalid_argument("DateTimeCmp of a null DateTime");
  const int order = dt::Compare(value1->m_value, value2->m_value);
  // Only the sign of dt::Compare counts: -3 gives kyrnTimeOld, 5 gives kyrnTimeRecent, 0 gives
  // kyrnTimeSimultaneous.
  return order < 0 ? kyrnTimeOld : (order > 0 ? kyrnTimeRecent : kyrnTimeSimultaneous);
}

// Returns null when the Object is some other type.
TKyrnDateTime* TKyrnDateTime::FromObject(TKyrnObject* object) { return dynamic_cast<TKyrnDateTime*>(object); }

TKyrnObject* TKyrnDateTime::ToObject(TKyrnDateTime* object) { return object; }

void TKyrnDateTime::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  const std::string type = "DateTime";
  // The type is declared before the factories, methods and casts below, whose declarations name
  // DateTime@.
  helper.RegisterCountedType(type);
  helper.RegisterFactory(type,
                         "DateTime@ DateTime(uint16 year, uint16 month, uint16 day, uint16 hour, uint16 min, "
                         "uint16 sec, uint16 msec)",
                         KyrnFunction<&FactoryDateTime>());
  helper.RegisterFactory(type, "DateTime@ DateTime(uint16 year, uint16 month, uint16 day)",
                         KyrnFunction<&FactoryDate>());
  helper.RegisterFactory(type, "DateTime@ DateTime(uint16 hour, uint16 min, uint16 sec, uint16 msec)",
                         KyrnFunction<&FactoryTime>());
  helper.RegisterFactory(type, "DateTime@ DateTime()", KyrnFunction<&FactoryNow>());
  helper.RegisterFactory(type, "DateTime@ DateTime(DateTime@)", KyrnFunction<&FactoryCopy>());
  helper.RegisterMethod(type, "string ToString(string format)", KyrnMethod<&TKyrnDateTime::ScriptToString>());
  helper.RegisterMethod(type, "string ToLocalString(string format)",
                        KyrnMethod<&TKyrnDateTime::ScriptToLocalString>());
  helper.RegisterMethod(type, "DateTime@ ToLocalTime()", KyrnMethod<&TKyrnDateTime::ScriptToLocalTime>());
  helper.RegisterMethod(type, "DateTime@ ToUniversalTime()", KyrnMethod<&TKyrnDateTime::ScriptToUniversalTime>());
  helper.RegisterReadOnlyProperty(type, "Year", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetYear>());
  helper.RegisterReadOnlyProperty(type, "Month", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetMonth>());
  helper.RegisterReadOnlyProperty(type, "Day", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetDay>());
  helper.RegisterReadOnlyProperty(type, "Hour", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetHour>());
  helper.RegisterReadOnlyProperty(type, "Minute", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetMinute>());
  helper.RegisterReadOnlyProperty(type, "Second", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetSecond>());
  helper.RegisterReadOnlyProperty(type, "MSecond", "uint16", KyrnMethod<&TKyrnDateTime::ScriptGetMSecond>());
  // Casts both ways between Object and DateTime: the dynamic_cast above one way, a plain upcast
  // the other.
  helper.RegisterCasts("Object", type, KyrnObjLast<&FromObject>(), KyrnObjLast<&ToObject>());
  // The enum is registered before DateTimeCmp, whose declaration returns it.
  helper.RegisterEnum("TimeCompareResult");
  helper.RegisterEnumValue("TimeCompareResult", "Old", kyrnTimeOld);
  helper.RegisterEnumValue("TimeCompareResult", "Recent", kyrnTimeRecent);
  helper.RegisterEnumValue("TimeCompareResult", "Simultaneous", kyrnTimeSimultaneous);
  helper.RegisterGlobalFunction("TimeCompareResult DateTimeCmp(DateTime@ value1, DateTime@ value2)",
                                KyrnFunction<&DateTimeCmp>());
}

KYRN_SCRIPT_REGISTRATION(kyrnOrderDateTime, TKyrnDateTime::Register)
