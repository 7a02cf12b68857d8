/*
 * Cuts a text longer than a control's limit, never between the two halves of a surrogate pair, and
 * logs how many cuts have been made.
 */
#include "kyrn_toolkit/TextCap.h"

#include "ToolkitLog.h"

#include <atomic>
#include <cstdint>

Q_LOGGING_CATEGORY(lcKyrnToolkit, "kyrn.toolkit")

namespace kyrn::ui {

QString cappedText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype keep = limit;
    // With limit 5 and a pair at 4 and 5, keep becomes 4.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
        --keep;
    static std::atomic<std::uint64_t> cutCount{0};
    const std::uint64_t cuts = ++cutCount;
    // True for counts 1, 2, 4, 8 and so on, so the log grows only with the logarithm of the cuts.
    if ((cuts & (cuts - 1)) == 0)
        qCWarning(lcKyrnToolkit).noquote()
            << QStringLiteral("A text of %1 characters was cut to the %2 a control keeps (%3 cut so far)")
                   .arg(text.size())
                   .arg(keep)
                   .arg(cuts);
    return text.left(keep);
}

} // namespace kyrn::ui
