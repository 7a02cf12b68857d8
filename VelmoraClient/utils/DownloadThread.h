#pragma once
// One HTTP(S) download into a file, on a thread of its own.
//
// The owner creates the thread, sets OnDownloaded when it wants it, connects QThread::finished
// to a slot of an object that lives on the UI thread (so the end is delivered there, after the
// body) and starts it. The thread deletes itself on the UI thread (deleteLater) after every slot
// of finished has been delivered; the owner reads StatusCode, Failure and FileName in its finished slot
// and must not touch the object after that slot. A thread that is never started is deleted by
// its owner.
//
// An owner that goes away first calls Cancel() (its finished connection ends with its receiver):
// after Cancel() returns OnDownloaded is not called any more, and when Cancel() came before the
// answer was stored no file is written.
//
// The target is replaced only by a complete answer of status 200: the body goes to a temporary
// file in the target's folder that is renamed over the target. Any other outcome leaves the
// target as it was.

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

namespace velmora {

// Why a download brought no file, as far as the transfer tells.
enum class TDownloadFailure {
  None,        // a complete answer of status 200 was written
  Refused,     // no connection: refused, or the host is unknown or unreachable
  TimedOut,    // the connection or the transfer took longer than allowed
  TooLarge,    // the answer is over the size cap
  BadAnswer,   // an answer other than 200, one that is not HTTP or breaks off, a refused redirect
  NotWritten,  // the answer arrived but no file could be written
  Other,       // not an http(s) address, cancelled
};

class TDownloadThread : public QThread {
  Q_OBJECT

 public:
  // `url` must be an http:// or https:// address; any other fails without a request.
  TDownloadThread(QString url, QString fileName, bool notify);
  ~TDownloadThread() override;

  // Address to fetch.
  QString URL;
  // The target; after a successful download the file really written (when the target cannot
  // be written, "<target><n><extension>" for the first n from 1 that can), after a failed one
  // empty.
  QString FileName;
  // Whether OnDownloaded is called after a successful download.
  bool Notify;
  // The HTTP status of the answer; 500 while there is none (no connection, a time-out, an
  // answer over the size cap, a broken transfer) and when the file could not be written.
  std::atomic<int> StatusCode{500};
  // Why there is no file; None after a successful download.
  std::atomic<TDownloadFailure> Failure{TDownloadFailure::Other};
  // Called on the download thread after the file was written, with this thread.
  std::function<void(TDownloadThread*)> OnDownloaded;

  // Asks the thread to stop: any transfer is broken off, nothing more is called, and no file
  // is written when the answer was not stored yet. Waits for a running OnDownloaded to return,
  // so the caller must not hold a lock that OnDownloaded takes. Any thread.
  void Cancel();
  bool IsCancelled() const { return m_cancelled.load(); }

  // Limits of the request, set before start (tests use short ones).
  void SetTimeouts(int connectMs, int transferMs);
  void SetMaxSize(qint64 bytes);

  static constexpr int kDefaultConnectTimeoutMs = 10'000;
  static constexpr int kDefaultTransferTimeoutMs = 60'000;
  static constexpr qint64 kDefaultMaxSize = qint64(64) << 20;  // 64 MiB
  static constexpr int kMaxNumberedNames = 100;

  // How many download threads exist now (made and not yet deleted): one that has been deleted
  // has ended and every slot of its finished has run. Any thread.
  static int Existing();

 protected:
  void run() override;

 private:
  // The answer's body, or false when there is none (StatusCode then stays 500).
  bool Fetch(QByteArray& body);
  // Writes the body over `target` or the first numbered name that can be written; the name
  // written, or empty.
  QString WriteTarget(const QString& target, const QByteArray& body) const;
  void NotifyDownloaded();

  std::atomic<bool> m_cancelled{false};
  std::recursive_mutex m_notifyLock;  // held while OnDownloaded runs and by Cancel()
  int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
  int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
  qint64 m_maxSize = kDefaultMaxSize;
  static std::atomic<int> s_existing;
};

}  // namespace velmora
