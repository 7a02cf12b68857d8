/*
 * Runs one download on a thread of its own. run calls Fetch, which drives a libcurl transfer
 * limited to http and https, keeps the body in memory and maps curl's errors to TDownloadFailure.
 * On status 200 WriteTarget stores the body, trying numbered names when the target fails, and
 * NotifyDownloaded calls OnDownloaded. Both transfer callbacks and run read the cancel flag, and
 * m_notifyLock lets Cancel wait for a running OnDownloaded.
 */
#include "utils/DownloadThread.h"

#include <QFileInfo>
#include <QSaveFile>

#include <curl/curl.h>

#include <memory>

namespace velmora {

namespace {

struct TCurlCleanup {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};

void InitCurlOnce() {
  // The static's initialisation runs curl_global_init once per process even when threads start
  // together; its result is not used.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

bool IsHttpAddress(const QString& url) {
  return url.startsWith("http://", Qt::CaseInsensitive) || url.startsWith("https://", Qt::CaseInsensitive);
}

// What the transfer callbacks see.
struct TTransfer {
  QByteArray* body;
  qint64 maxSize;
  const std::atomic<bool>* cancelled;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  // Returning fewer bytes than given makes curl stop with CURLE_WRITE_ERROR; with a 100-byte cap
  // and 90 bytes stored, a 20-byte chunk is refused.
  if (transfer->cancelled->load() || qint64(transfer->body->size()) + qint64(bytes) > transfer->maxSize)
    return 0;  // breaks the transfer off
  transfer->body->append(data, qsizetype(bytes));
  return bytes;
}

TDownloadFailure FailureOfTransfer(CURLcode code, const TTransfer& transfer) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return TDownloadFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
      return TDownloadFailure::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
      return TDownloadFailure::TooLarge;
    case CURLE_WRITE_ERROR:  // CollectBody refused more: over the cap unless cancelled
      return transfer.cancelled->load() ? TDownloadFailure::Other : TDownloadFailure::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:  // cancelled
      return TDownloadFailure::Other;
    default:
      return TDownloadFailure::BadAnswer;
  }
}

int CheckCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, so a cancel is noticed even
  // while no data arrives.
  return static_cast<TTransfer*>(user)->cancelled->load() ? 1 : 0;
}

// "<target><n><extension>": data_list.xml becomes data_list.xml1.xml.
QString NumberedName(const QString& target, int number) {
  const QString name = QFileInfo(target).fileName();
  const int dot = name.lastIndexOf('.');
  // The extension comes from the file name alone, so a dot in a folder does not count:
  // "dir.x/list" with 2 becomes "dir.x/list2".
  return target + QString::number(number) + (dot >= 0 ? name.mid(dot) : QString());
}

bool WriteWhole(const QString& path, const QByteArray& body) {
  QSaveFile file(path);
  // QSaveFile writes a temporary file and only commit replaces the path, so a short write leaves
  // the old file as it was.
  return file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
}

}  // namespace

std::atomic<int> TDownloadThread::s_existing{0};

int TDownloadThread::Existing() { return s_existing.load(); }

TDownloadThread::TDownloadThread(QString url, QString fileName, bool notify)
    : URL(std::move(url)), FileName(std::move(fileName)), Notify(notify) {
  ++s_existing;
  InitCurlOnce();
  // The queued calls of one emission of finished are posted one after the other by this thread
  // while the UI thread may already run the first of them. Deleting at once could run before an
  // owner's slot is even posted, and that slot would then read a deleted object. wait() returns
  // once the emission is over, so the deletion is posted after every slot of finished.
  connect(this, &QThread::finished, this, [this] {
    wait();
    deleteLater();
  });
}

TDownloadThread::~TDownloadThread() {
  Cancel();
  wait();
  --s_existing;
}

void TDownloadThread::Cancel() {
  m_cancelled = true;
  // Taking the lock blocks until a running OnDownloaded returns; the flag set before makes any
  // later NotifyDownloaded skip the call. The lock is recursive, so OnDownloaded may itself call
  // Cancel.
  const std::lock_guard<std::recursive_mutex> waitForHandler(m_notifyLock);
}

void TDownloadThread::SetTimeouts(int connectMs, int transferMs) {
  m_connectTimeoutMs = connectMs;
  m_transferTimeoutMs = transferMs;
}

void TDownloadThread::SetMaxSize(qint64 bytes) { m_maxSize = bytes; }

void TDownloadThread::run() {
  StatusCode = 500;
  Failure = TDownloadFailure::Other;
  QByteArray body;
  const bool answered = Fetch(body);
  // FileName is emptied before every early return, so each failure leaves it empty.
  const QString target = FileName;
  FileName.clear();
  if (!answered || m_cancelled) return;
  if (StatusCode != 200) {
    Failure = TDownloadFailure::BadAnswer;
    return;
  }
  FileName = WriteTarget(target, body);
  if (FileName.isEmpty()) {
    StatusCode = 500;
    // A cancel during the writes stops the numbered attempts and is reported as Other, not
    // NotWritten.
    Failure = m_cancelled ? TDownloadFailure::Other : TDownloadFailure::NotWritten;
    return;
  }
  Failure = TDownloadFailure::None;
  NotifyDownloaded();
}

bool TDownloadThread::Fetch(QByteArray& body) {
  if (!IsHttpAddress(URL)) return false;
  const std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  if (!curl) return false;
  const QByteArray url = URL.toUtf8();
  TTransfer transfer{&body, m_maxSize, &m_cancelled};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.constData());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(m_transferTimeoutMs));
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxSize));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckCancelled);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    Failure = FailureOfTransfer(code, transfer);
    return false;
  }
  // If the code cannot be read, status stays 500 and run reports BadAnswer.
  long status = 500;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  StatusCode = int(status);
  return true;
}

QString TDownloadThread::WriteTarget(const QString& target, const QByteArray& body) const {
  if (target.isEmpty()) return {};
  // The target itself and then kMaxNumberedNames numbered names are tried, 101 writes at most,
  // stopping once cancelled.
  for (int attempt = 0; attempt <= kMaxNumberedNames && !m_cancelled; ++attempt) {
    const QString name = attempt == 0 ? target : NumberedName(target, attempt);
    if (WriteWhole(name, body)) return name;
  }
  return {};
}

void TDownloadThread::NotifyDownloaded() {
  const std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
  if (!m_cancelled && Notify && OnDownloaded) OnDownloaded(this);
}

}  // namespace velmora
