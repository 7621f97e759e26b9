#pragma once

#include "presets/draft.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

class PresetStore;
class PresetsWindowModel;

// The recipe editor's hold on a draft: its fields by name for the controls, every write going
// straight into the draft, and what the editor derives from it (which sections and tiles show,
// their option lists in the current language, the words under the controls). It edits either a
// draft of its own or the open draft of a presets window model; with the model's editor gone it
// keeps showing the draft it last had, and writes go nowhere. Main thread.
class DraftBinding : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Every field a control binds to, by the draft's field name. Enumerations are their case
    // names; the codec "" stands for the source's, a frame-rate cap 0 for none.
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)

    Q_PROPERTY(bool isMergedPDF READ isMergedPDF NOTIFY changed)
    Q_PROPERTY(bool rendersPDFPages READ rendersPDFPages NOTIFY changed)
    Q_PROPERTY(bool isVideoOutput READ isVideoOutput NOTIFY changed)
    Q_PROPERTY(bool isAudioOutput READ isAudioOutput NOTIFY changed)
    Q_PROPERTY(bool showsFormat READ showsFormat NOTIFY changed)
    Q_PROPERTY(bool showsQuality READ showsQuality NOTIFY changed)
    Q_PROPERTY(bool showsDimensions READ showsDimensions NOTIFY changed)
    Q_PROPERTY(bool showsPrivacy READ showsPrivacy NOTIFY changed)
    Q_PROPERTY(bool showsSound READ showsSound NOTIFY changed)
    // What the Quality section holds: "pdfProfile", "audioBitrate", "slider" or "modes".
    Q_PROPERTY(QString qualityContent READ qualityContent NOTIFY changed)
    // The advanced option tiles in order: "codec", "frameRate", "merge", "srgb", "zip", "preserveDates".
    Q_PROPERTY(QStringList tiles READ tiles NOTIFY changed)

    // Option lists: [{value, title}] in display order.
    Q_PROPERTY(QVariantList formatOptions READ formatOptions NOTIFY changed)
    Q_PROPERTY(QVariantList pdfProfileOptions READ pdfProfileOptions NOTIFY changed)
    Q_PROPERTY(QVariantList targetSizeOptions READ targetSizeOptions NOTIFY changed)
    Q_PROPERTY(QVariantList videoTierOptions READ videoTierOptions NOTIFY changed)
    Q_PROPERTY(QVariantList resizeOptions READ resizeOptions NOTIFY changed)
    Q_PROPERTY(QVariantList metadataOptions READ metadataOptions NOTIFY changed)
    Q_PROPERTY(QVariantList audioTrackOptions READ audioTrackOptions NOTIFY changed)
    Q_PROPERTY(QVariantList destinationOptions READ destinationOptions NOTIFY changed)
    Q_PROPERTY(QVariantList conflictOptions READ conflictOptions NOTIFY changed)
    Q_PROPERTY(QVariantList codecOptions READ codecOptions NOTIFY changed)
    Q_PROPERTY(QVariantList frameRateOptions READ frameRateOptions NOTIFY changed)
    Q_PROPERTY(QVariantList mergeOptions READ mergeOptions NOTIFY changed)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions NOTIFY changed)
    Q_PROPERTY(QVariantList sourceFilterOptions READ sourceFilterOptions NOTIFY changed)

    Q_PROPERTY(QString qualityLabel READ qualityLabel NOTIFY changed)
    Q_PROPERTY(QString pdfProfileHint READ pdfProfileHint NOTIFY changed)
    Q_PROPERTY(QString resizeWidthLabel READ resizeWidthLabel NOTIFY changed)
    Q_PROPERTY(QString namingPreview READ namingPreview NOTIFY changed)
    Q_PROPERTY(QString advancedSummary READ advancedSummary NOTIFY changed)
    Q_PROPERTY(QString fixedFolderName READ fixedFolderName NOTIFY changed)
    // The recipe's sentence with its first letter upper-cased.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool nameIsBlank READ nameIsBlank NOTIFY changed)
    // The longest name a preset takes (the store cuts imported names to the same length).
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(QString currentSymbolTitle READ currentSymbolTitle NOTIFY changed)
    // The Finder menu holds eight presets other than this one.
    Q_PROPERTY(bool isFinderMenuFull READ isFinderMenuFull NOTIFY changed)
    Q_PROPERTY(QString menuFullText READ menuFullText NOTIFY changed)

public:
    // Over a draft of its own: a new preset's until `setDraft`.
    explicit DraftBinding(QObject *parent = nullptr);
    // Over the open draft of a presets window model.
    explicit DraftBinding(PresetsWindowModel &model, QObject *parent = nullptr);

    // The draft shown now.
    const Draft &draft() const;
    // Replaces the own draft; over a model, replaces the open editor's draft.
    void setDraft(const Draft &draft);
    // Where the Finder-menu count comes from; the model's store when bound to one.
    void setStore(PresetStore *store);

    QVariantMap values() const;
    // Writes one field by its name in `values`; an unknown name or a value of the wrong kind
    // changes nothing.
    Q_INVOKABLE void set(const QString &field, const QVariant &value);
    // The folder chosen for a fixed destination: its path first, then its bookmark (empty when
    // none can be made).
    Q_INVOKABLE void chooseFolder(const QUrl &folder);
    // The localized name of a preset symbol; the raw name when the catalogs have none.
    Q_INVOKABLE static QString symbolTitle(const QString &symbolName);
    // The conflict footnote; empty for none.
    Q_INVOKABLE QString conflictHint(bool keepsOriginals) const;

    bool isMergedPDF() const;
    bool rendersPDFPages() const { return draft().rendersPDFPages(); }
    bool isVideoOutput() const;
    bool isAudioOutput() const;
    bool isStillOutput() const { return draft().isVideoToImage(); }
    bool isLossyImageOutput() const;
    bool showsFormat() const { return !isMergedPDF(); }
    bool showsQuality() const;
    bool showsDimensions() const;
    bool showsPrivacy() const { return !isMergedPDF() && !rendersPDFPages(); }
    bool showsSound() const { return isVideoOutput(); }
    QString qualityContent() const;
    QStringList tiles() const;

    QVariantList formatOptions() const;
    QVariantList pdfProfileOptions() const;
    QVariantList targetSizeOptions() const;
    QVariantList videoTierOptions() const;
    QVariantList resizeOptions() const;
    QVariantList metadataOptions() const;
    QVariantList audioTrackOptions() const;
    QVariantList destinationOptions() const;
    QVariantList conflictOptions() const;
    QVariantList codecOptions() const;
    QVariantList frameRateOptions() const;
    QVariantList mergeOptions() const;
    QVariantList kindOptions() const;
    QVariantList sourceFilterOptions() const;

    QString qualityLabel() const;
    QString pdfProfileHint() const;
    QString resizeWidthLabel() const;
    QString namingPreview() const;
    QString advancedSummary() const;
    QString fixedFolderName() const;
    QString summary() const;
    bool nameIsBlank() const;
    static int nameLimit();
    QString currentSymbolTitle() const { return symbolTitle(draft().symbolName); }
    bool isFinderMenuFull() const;
    QString menuFullText() const;

Q_SIGNALS:
    void changed();

private:
    void edit(const std::function<void(Draft &)> &change);

    QPointer<PresetsWindowModel> m_model;
    QPointer<PresetStore> m_store;
    // The own draft, or over a model the draft it last showed.
    Draft m_draft;
};

} // namespace Tamble
