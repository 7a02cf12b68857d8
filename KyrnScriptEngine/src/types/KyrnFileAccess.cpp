/*
 * Decides which paths a script may use: a path that, once resolved, equals one the user picked or
 * lies inside the folder of the host's script file. The policy is made on the first Of for an
 * engine, kept in an engine user-data slot and deleted by the engine's cleanup callback for that
 * slot. CheckForActiveScript applies it to the engine of the active context and does nothing
 * outside a script call.
 */
#include "KyrnFileAccess.h"

#include <QDir>
#include <QFileInfo>

#include "core/KyrnScript.h"

namespace {

// The engine user-data slot of the policy ("KYFA").
constexpr AngelScript::asPWORD kPolicySlot = 0x4B594641;

void ReleasePolicy(asIScriptEngine* engine) { delete static_cast<TKyrnFileAccess*>(engine->GetUserData(kPolicySlot)); }

}  // namespace

const char* const TKyrnFileAccess::kRefusedText =
    "Access refused: a script may only use files inside its own folder or files the user picked";

// The cleanup callback is set together with the policy, so each engine gets at most one policy and
// frees it.
TKyrnFileAccess& TKyrnFileAccess::Of(asIScriptEngine* engine) {
  auto* policy = static_cast<TKyrnFileAccess*>(engine->GetUserData(kPolicySlot));
  if (policy == nullptr) {
    policy = new TKyrnFileAccess(engine);
    engine->SetUserData(policy, kPolicySlot);
    engine->SetEngineUserDataCleanupCallback(&ReleasePolicy, kPolicySlot);
  }
  return *policy;
}

TKyrnFileAccess* TKyrnFileAccess::Active() {
  asIScriptContext* context = AngelScript::asGetActiveContext();
  return context != nullptr ? &Of(context->GetEngine()) : nullptr;
}

void TKyrnFileAccess::CheckForActiveScript(const QString& path) {
  if (TKyrnFileAccess* policy = Active(); policy != nullptr && !policy->IsAllowed(path)) {
    throw TKyrnScriptException(kRefusedText);
  }
}

QString TKyrnFileAccess::PackageFolder() const {
  TKyrnScript* host = TKyrnScript::FromEngine(m_engine);
  // With no host or no script file there is no folder, so only picked paths are allowed.
  if (host == nullptr || host->ScriptFileName().empty()) return {};
  return QFileInfo(QString::fromStdString(host->ScriptFileName())).absolutePath();
}

void TKyrnFileAccess::AddPickedPath(const QString& path) {
  if (path.isEmpty()) return;
  const QString resolved = Resolve(path);
  // Stored resolved, the form IsAllowed compares against; a path picked twice is kept once.
  if (!m_picked.contains(resolved)) m_picked.append(resolved);
}

bool TKyrnFileAccess::IsAllowed(const QString& path) const {
  // An empty path or one with an embedded NUL is refused before any filesystem lookup.
  if (path.isEmpty() || path.contains(QChar(0))) return false;
  const QString resolved = Resolve(path);
  if (resolved.isEmpty()) return false;
  if (m_picked.contains(resolved)) return true;
  const QString folder = PackageFolder();
  return !folder.isEmpty() && IsInside(resolved, Resolve(folder));
}

QString TKyrnFileAccess::Resolve(const QString& path) {
  // Walk the components as the kernel does: ".." is the parent of where the links so far
  // led, not of the text before it.
  const QStringList parts = QDir::current().absoluteFilePath(path).split('/', Qt::SkipEmptyParts);
  QString current = QStringLiteral("/");
  for (int i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      // For a link /a/l pointing at /x/y, the path /a/l/.. becomes /x, not /a.
      current = QFileInfo(current).path();
      continue;
    }
    const QString candidate = current.endsWith('/') ? current + part : current + '/' + part;
    const QFileInfo info(candidate);
    if (info.exists()) {
      current = info.canonicalFilePath();
      continue;
    }
    // A dangling link would be followed on creation: it resolves to nothing.
    if (info.isSymLink()) return {};
    // The rest does not exist yet; ".." below a missing folder cannot be opened either.
    QStringList rest = parts.mid(i);
    rest.removeAll(QStringLiteral("."));
    if (rest.contains(QStringLiteral(".."))) return {};
    // With /data/new missing, /data/new/f.txt resolves to /data/new/f.txt unchanged.
    return candidate + (rest.size() > 1 ? '/' + rest.mid(1).join('/') : QString());
  }
  return current;
}

bool TKyrnFileAccess::IsInside(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  // The trailing slash keeps /data/ab from counting as inside /data/a, and the folder itself does
  // not count as inside itself.
  const QString root = folder.endsWith('/') ? folder : folder + '/';
  return path.startsWith(root);
}
