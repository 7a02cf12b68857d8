#pragma once
// What the end-to-end tests of the main window share: the includes, the sample session's
// arguments, server lists as the content site sends them, a port that refuses every
// connection, and the warnings a category logs.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <optional>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <unistd.h>

#include <KyrnVideoDisplay.h>
#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/TextCap.h>
#include <kyrn_toolkit/WindowSystemClose.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>

#include "FrameRelay.h"
#include "HangWatch.h"
#include "SessionFixture.h"
#include "TinyHttpServer.h"
#include "forms/AuthenticateUnit.h"
#include "forms/DetailsDialogUnit.h"
#include "forms/HomeMenuInputUnit.h"
#include "forms/HomeMenuItem.h"
#include "userlists/LocaleKyrnList.h"
#include "localization/LocalizationUnit.h"
#include "session/IdleTimer.h"
#include "binding/Kyrn_playlist.h"
#include "settings/SettingsUnit.h"
#include "streams/Streamsunit.h"
#include "utils/AppFolders.h"
#include "utils/DownloadThread.h"

// The arguments of a session with the sample script and a small H.264 picture.
inline std::vector<std::string> SampleSessionArguments(std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{"--video", "h264", "--width", "320", "--height", "240", "--fps", "30",
                                     "--audio", "none"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// A server list of `servers` (address, port, status, client count) as the content site sends it.
inline QByteArray ServerListReply(const std::vector<std::tuple<QString, int, int, int>>& servers) {
  QByteArray body = "<?xml version=\"1.0\"?>\n<Kyrnervers>\n";
  int id = 0;
  for (const auto& [host, port, status, clients] : servers) {
    body += QString("<KyrnServer id=\"%1\" globalip=\"%2\" globalport=\"%3\" status=\"%4\" clientcount=\"%5\" "
                    "clientmax=\"10\" framecount=\"0\"/>\n")
                .arg(++id)
                .arg(host)
                .arg(port)
                .arg(status)
                .arg(clients)
                .toUtf8();
  }
  body += "</Kyrnervers>\n";
  return Reply(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: ") +
                   QByteArray::number(body.size()),
               body);
}

// A port of 127.0.0.1 that refuses every connection for the rest of the test program: a socket
// bound to it that never listens, so that no server of a test running beside this one can be
// given the port meanwhile (a port only found free could be, and would then answer).
inline int UnusedPort() {
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (held < 0 || ::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no port of 127.0.0.1 could be held";
    return 0;
  }
  return ntohs(address.sin_port);  // the socket stays open until the program ends
}

// The warnings logged under `category` while the object lives.
class LoggedWarnings {
 public:
  explicit LoggedWarnings(const char* category) {
    s_category = category;
    s_lines.clear();
    m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type == QtWarningMsg && s_category == context.category) s_lines << text;
    });
  }
  ~LoggedWarnings() { qInstallMessageHandler(m_previous); }
  LoggedWarnings(const LoggedWarnings&) = delete;
  LoggedWarnings& operator=(const LoggedWarnings&) = delete;
  const QStringList& Lines() const { return s_lines; }

 private:
  static inline QByteArray s_category;
  static inline QStringList s_lines;
  QtMessageHandler m_previous;
};
