/*
 * Reads an update feed, checks Ed25519 signatures and picks the newest release. The functions keep
 * no state between calls, and parse does not call verify: checking the raw bytes is a separate
 * step for the caller. newestAbove takes the items parse returns and ranks them with
 * compareVersions, by their version and not by their display version.
 */
#include "kit/appcast.h"

#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <memory>

namespace LarkmoorKit::Appcast {

std::optional<QList<AppcastItem>> parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QList<AppcastItem> items;
    bool sawFeed = false;
    // Holds a value only between the start and end of an item, which is how the title and link of
    // the channel itself are passed over.
    std::optional<AppcastItem> item;
    const QString ns = QString::fromLatin1(kNamespace);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (reader.namespaceUri().isEmpty() && name == u"rss")
                sawFeed = true;
            else if (name == u"item" && reader.namespaceUri().isEmpty())
                item = AppcastItem();
            else if (item) {
                // readElementText also consumes the closing tag, so the loop never sees the end of
                // these elements. A child element inside one of them raises a reader error, and
                // then the whole feed is refused.
                if (reader.namespaceUri() == ns && name == u"version")
                    item->version = reader.readElementText().trimmed();
                else if (reader.namespaceUri() == ns && name == u"shortVersionString")
                    item->displayVersion = reader.readElementText().trimmed();
                else if (reader.namespaceUri().isEmpty() && name == u"title")
                    item->title = reader.readElementText().trimmed();
                else if (reader.namespaceUri().isEmpty() && name == u"link")
                    item->link = QUrl(reader.readElementText().trimmed());
                else if (reader.namespaceUri().isEmpty() && name == u"enclosure")
                    item->enclosureURL = QUrl(reader.attributes().value(QStringLiteral("url")).toString());
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"item" && item) {
            if (!item->version.isEmpty()) {
                if (item->displayVersion.isEmpty())
                    item->displayVersion = item->version;
                items.append(*item);
            }
            item.reset();
        }
    }
    // An error ends the loop as well, so it must be tested here; items read before it are
    // discarded. A feed without items gives an empty list, not none.
    if (reader.hasError() || !sawFeed)
        return std::nullopt;
    return items;
}

bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    // Ed25519 keys and signatures have fixed lengths, so other sizes are refused before OpenSSL is
    // called.
    if (signature.size() != 64 || publicKey.size() != 32)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest has to be null because Ed25519 does its own hashing.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a valid signature; a mismatch gives 0 and other errors may be negative, so the
    // result must not be used as a plain truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                            size_t(data.size()))
        == 1;
}

int compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Past the end of the shorter list value() gives empty text, which converts to 0 like any
        // part that is not a number. So "2.1" equals "2.1.0".
        const qint64 l = left.value(i).toLongLong();
        const qint64 r = right.value(i).toLongLong();
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> newestAbove(const QList<AppcastItem> &items, const QString &currentVersion)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        // Strictly greater, so the first of several equal versions wins: above "2.9", the list
        // "2.10", "2.10.0" yields "2.10".
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

} // namespace LarkmoorKit::Appcast
