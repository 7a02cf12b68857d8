// The download thread against a small HTTP server inside the test: what lands in the target
// file, the status the owner reads, and that a failed download keeps the last good file.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "QStringPrinter.h"
#include "TestFiles.h"
#include "TinyHttpServer.h"
#include "utils/DownloadThread.h"

using velmora::TDownloadThread;

namespace {

// Download runs one TDownloadThread the way an owner would and reduces what it saw to a TOutcome:
// it sets the thread's limits and its OnDownloaded handler, ties QThread::finished to a local
// QObject so the slot runs on the test thread and copies StatusCode, Failure and FileName, then
// pumps events until a QPointer shows the thread has deleted itself. The fixture gives each test a
// fresh temporary folder with a fixed target name. The tests compare outcomes with the target's
// content, the folder's entries and the server's request count. Two tests drive a thread by hand
// to check cancelling and deleting without a finished slot.
struct TOutcome {
  bool ended = false;  // the finished slot ran
  bool deleted = false;
  int status = -1;
  velmora::TDownloadFailure failure = velmora::TDownloadFailure::None;
  QString fileName;
  // Held through a shared_ptr because the OnDownloaded lambda keeps its own copy; the TOutcome
  // returned by value shares the same counter, so a count made on the download thread is seen
  // here.
  std::shared_ptr<std::atomic<int>> notified = std::make_shared<std::atomic<int>>(0);
};

// Runs one download as an owner does: handlers set, finished delivered to an object on this
// thread, the event loop running until the thread has deleted itself.
TOutcome Download(const QString& url, const QString& target, bool notify = true,
                  const std::function<void(TDownloadThread*)>& prepare = {}) {
  TOutcome outcome;
  auto* thread = new TDownloadThread(url, target, notify);
  // Short timeouts, so the silent-server case ends as TimedOut within the guard below.
  thread->SetTimeouts(1000, 1000);
  // The 5000-byte bodies exceed this limit, whether Content-Length announces the size or not; the
  // 5-byte "fresh" body fits.
  thread->SetMaxSize(1000);
  thread->OnDownloaded = [notified = outcome.notified](TDownloadThread*) { ++*notified; };
  QObject owner;
  // The lambda captures outcome by reference; that is valid only because this function does not
  // return until the thread is gone.
  QObject::connect(thread, &QThread::finished, &owner, [&outcome, thread] {
    outcome.ended = true;
    outcome.status = thread->StatusCode;
    outcome.failure = thread->Failure;
    outcome.fileName = thread->FileName;
  });
  // Becomes null once the thread deletes itself, which is what ends the loop below.
  const QPointer<TDownloadThread> alive(thread);
  if (prepare) prepare(thread);
  thread->start();
  QDeadlineTimer deadline(60000);  // a guard against a hang, not a bound on the speed
  while (alive && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // False only if the deadline ran out first.
  outcome.deleted = alive.isNull();
  return outcome;
}

class DownloadThreadTest : public ::testing::Test {
 protected:
  QString Target() const { return m_dir.filePath("data_list.xml"); }
  QStringList FolderEntries() const { return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
  QTemporaryDir m_dir;
};

TEST_F(DownloadThreadTest, OnlyACompleteAnswer200ReplacesTheTarget) {
  using F = velmora::TDownloadFailure;
  const QByteArray tooBig(5000, 'x');
  const struct {
    const char* name;
    QByteArray reply;  // null: a silent server
    const char* scheme;
    int status;
    velmora::TDownloadFailure failure;  // why there is no file, as the owner tells the user
  } cases[] = {
      {"ok", Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close", "fresh"), "http", 200, F::None},
      {"not found", Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close", "not found"), "http", 404, F::BadAnswer},
      {"server error", Reply("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nConnection: close", ""), "http", 503, F::BadAnswer},
      {"announced too big", Reply("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close", tooBig), "http", 500, F::TooLarge},
      {"streamed too big", Reply("HTTP/1.0 200 OK", tooBig), "http", 500, F::TooLarge},
      {"cut short", Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close", "only ten b"), "http", 500, F::BadAnswer},
      {"garbage", "not http at all\r\n\r\n", "http", 500, F::BadAnswer},
      {"silent", QByteArray(), "http", 500, F::TimedOut},
      {"redirect to a file", Reply("HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0", ""),
       "http", 500, F::BadAnswer},
      {"not an http address", Reply("HTTP/1.1 200 OK\r\nContent-Length: 5", "fresh"), "ftp", 500, F::Other},
  };
  // Every case starts from "last good", so any other content can only come from this download.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Target(), "last good");
    TinyHttpServer server(c.reply);
    const TOutcome outcome = Download(server.Url(c.scheme), Target());
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.deleted);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.failure, c.failure);
    // Only status 200 counts as success: every other case expects no file name, the old content
    // and no OnDownloaded call.
    const bool ok = c.status == 200;
    EXPECT_EQ(outcome.fileName, ok ? Target() : QString());
    EXPECT_EQ(ReadFile(Target()), ok ? "fresh" : "last good");
    EXPECT_EQ(*outcome.notified, ok ? 1 : 0);
    // The folder listing includes hidden entries, so a temporary file left beside the target would
    // fail here.
    EXPECT_EQ(FolderEntries(), QStringList{"data_list.xml"}) << "no temporary file is left";
    // For the ftp address the server must see no request at all.
    if (QByteArray(c.scheme) != "http") {
      EXPECT_EQ(server.Requests(), 0);
    }
  }
}

TEST_F(DownloadThreadTest, RefusedConnectionKeepsTheTarget) {
  // Listening and then closing the server leaves a local port on which connections are refused.
  quint16 port = 0;
  {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    port = closed.serverPort();
  }
  WriteFile(Target(), "last good");
  const TOutcome outcome = Download(QString("http://127.0.0.1:%1/list.xml").arg(port), Target());
  EXPECT_EQ(outcome.status, 500);
  EXPECT_EQ(outcome.failure, velmora::TDownloadFailure::Refused);
  EXPECT_EQ(outcome.fileName, "");
  EXPECT_EQ(ReadFile(Target()), "last good");
}

// A numbered name puts the number between the full target name and its extension: both
// "data_list.xml" and "data_list.xml1.xml" are folders, so the file goes to "data_list.xml2.xml".
TEST_F(DownloadThreadTest, UnwritableTargetGoesToTheFirstFreeNumberedName) {
  TinyHttpServer server(Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close", "fresh"));
  ASSERT_TRUE(QDir(m_dir.path()).mkdir("data_list.xml"));  // a folder cannot be written as a file
  ASSERT_TRUE(QDir(m_dir.path()).mkdir("data_list.xml1.xml"));
  const TOutcome outcome = Download(server.Url(), Target());
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.fileName, m_dir.filePath("data_list.xml2.xml"));
  EXPECT_EQ(ReadFile(m_dir.filePath("data_list.xml2.xml")), "fresh");

  ASSERT_TRUE(QDir(m_dir.path()).mkdir("plain"));
  // Without an extension the number is simply appended: "plain" becomes "plain1".
  const TOutcome noExtension = Download(server.Url(), m_dir.filePath("plain"));
  EXPECT_EQ(noExtension.fileName, m_dir.filePath("plain1"));
}

TEST_F(DownloadThreadTest, NoWritableNameIsAFailure) {
  TinyHttpServer server(Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close", "fresh"));
  // The parent folder does not exist; the thread must fail rather than create it.
  const TOutcome outcome = Download(server.Url(), m_dir.filePath("missing/data_list.xml"));
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 500);
  EXPECT_EQ(outcome.failure, velmora::TDownloadFailure::NotWritten);
  EXPECT_EQ(outcome.fileName, "");
  EXPECT_EQ(*outcome.notified, 0);
  EXPECT_FALSE(QDir(m_dir.filePath("missing")).exists());
}

TEST_F(DownloadThreadTest, WithoutNotifyNothingIsCalled) {
  TinyHttpServer server(Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close", "fresh"));
  const TOutcome outcome = Download(server.Url(), Target(), /*notify=*/false);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(ReadFile(Target()), "fresh");
  EXPECT_EQ(*outcome.notified, 0);
}

TEST_F(DownloadThreadTest, CancelBeforeTheAnswerWritesNothingAndCallsNobody) {
  TinyHttpServer server(Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close", "fresh"), 300);
  WriteFile(Target(), "last good");
  // The single-shot timer fires 50 ms later on this thread, because Download keeps its event loop
  // running.
  const TOutcome outcome = Download(server.Url(), Target(), true, [](TDownloadThread* thread) {
    QTimer::singleShot(50, [thread] { thread->Cancel(); });
  });
  EXPECT_TRUE(outcome.ended);
  EXPECT_TRUE(outcome.deleted);
  EXPECT_EQ(outcome.fileName, "");
  EXPECT_EQ(*outcome.notified, 0);
  EXPECT_EQ(ReadFile(Target()), "last good");
}

TEST_F(DownloadThreadTest, AnOwnerThatGoesAwayIsNotCalled) {
  TinyHttpServer server(Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close", "fresh"), 200);
  auto notified = std::make_shared<std::atomic<int>>(0);
  bool ended = false;
  // Compared with the count before the thread exists, not with zero, so threads from other tests
  // do not matter.
  const int existing = TDownloadThread::Existing();
  auto* thread = new TDownloadThread(server.Url(), Target(), true);
  EXPECT_EQ(TDownloadThread::Existing(), existing + 1);
  thread->OnDownloaded = [notified](TDownloadThread*) { ++*notified; };
  const QPointer<TDownloadThread> alive(thread);
  {
    QObject owner;
    QObject::connect(thread, &QThread::finished, &owner, [&ended] { ended = true; });
    thread->start();
    // Cancelling before the owner is destroyed mirrors an owner's destructor; the destroyed owner
    // takes the finished connection with it, so ended must stay false.
    thread->Cancel();  // the owner's destructor
  }
  // The loop keeps running until the thread has deleted itself, so the checks below see its final
  // state.
  QDeadlineTimer deadline(60000);  // a guard against a hang, not a bound on the speed
  while (alive && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(TDownloadThread::Existing(), existing);  // counted out once it deleted itself
  EXPECT_FALSE(ended);
  EXPECT_EQ(*notified, 0);
  EXPECT_FALSE(QFile::exists(Target()));
}

// A thread that never ran does not delete itself, so its owner does; its StatusCode is already 500
// before any download.
TEST(DownloadThread, NeverStartedIsDeletedByItsOwner) {
  auto* thread = new TDownloadThread("http://127.0.0.1:1/", "unused", false);
  EXPECT_EQ(thread->StatusCode, 500);
  delete thread;
}

}  // namespace
