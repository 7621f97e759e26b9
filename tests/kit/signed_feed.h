/*
 * Builds small RSS update feeds as bytes and signs them with an Ed25519 key generated for each
 * signer object. A test passes the feed bytes to the signer, serves both results, and hands the
 * raw public key to the code that verifies them. The signature covers the exact bytes, so changing
 * one character of the feed afterwards makes it invalid.
 */
#pragma once
// Update feeds signed as a release would sign them, with an Ed25519 key pair of the test's own.

#include <QByteArray>
#include <QList>

#include <openssl/evp.h>

#include <utility>

namespace LarkmoorKit::Testing {

// A feed offering each (version, short version) pair; a short version may be null.
inline QByteArray feedWith(const QList<std::pair<const char *, const char *>> &versions)
{
    QByteArray items;
    for (const auto &[version, shortVersion] : versions) {
        items += "<item><title>Tamble</title><link>https://example.com/releases/" + QByteArray(version) + "</link>"
                 "<lmk:version>" + QByteArray(version) + "</lmk:version>";
        // A null short version leaves the element out, so a reader has just the full version to
        // display.
        if (shortVersion)
            items += "<lmk:shortVersionString>" + QByteArray(shortVersion) + "</lmk:shortVersionString>";
        items += "<enclosure url=\"https://example.com/Tamble-" + QByteArray(version)
                 + ".tar.xz\" length=\"10\" type=\"application/octet-stream\"/></item>";
    }
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:lmk=\"https://larkmoor.app/xmlns/updates\">"
           "<channel><title>Tamble</title>" + items + "</channel></rss>";
}

class Signer
{
public:
    Signer()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~Signer() { EVP_PKEY_free(m_key); }
    // The object owns its key; a copy would free the same key twice.
    Signer(const Signer &) = delete;
    Signer &operator=(const Signer &) = delete;

    // The raw 32 bytes.
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        // On input this is the buffer's capacity; the call overwrites it with the length written.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(raw.data()), &size);
        return raw;
    }
    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(64, '\0');
        size_t size = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so the digest has to be null and the data must be signed
        // in one call, without update steps.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY *m_key = nullptr;
};

} // namespace LarkmoorKit::Testing
