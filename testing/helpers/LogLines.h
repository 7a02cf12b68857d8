#pragma once
// The lines the program logs through Qt's message handler (where the client's log goes) while
// one of these lives, with their level and category, for a test that must see what was logged.
// One at a time; the handler that was installed before is back once it goes.
//
//   LogLines log;
//   DoSomethingThatLogs();
//   EXPECT_TRUE(log.Has(QtCriticalMsg, "kyrn.toolkit", "no slot"));

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <vector>

class LogLines {
 public:
  struct TLine {
    QtMsgType Type;
    QString Category;
    QString Text;
  };

  LogLines() {
    s_current = this;
    m_previous = qInstallMessageHandler(&Collect);
  }
  ~LogLines() {
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  const std::vector<TLine>& Lines() const { return m_lines; }

  // Whether a line of `type` in `category` holds `part`.
  bool Has(QtMsgType type, const QString& category, const QString& part) const {
    for (const TLine& line : m_lines) {
      if (line.Type == type && line.Category == category && line.Text.contains(part)) return true;
    }
    return false;
  }

  // Every line, one per row, for a failure's message.
  std::string Text() const {
    QString all;
    for (const TLine& line : m_lines) all += line.Category + ": " + line.Text + '\n';
    return all.toStdString();
  }

 private:
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (s_current != nullptr) s_current->m_lines.push_back({type, QString::fromUtf8(context.category), text});
  }

  static inline LogLines* s_current = nullptr;
  QtMessageHandler m_previous = nullptr;
  std::vector<TLine> m_lines;
};
