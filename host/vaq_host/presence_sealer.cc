#include "vaq_host/presence_sealer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vaq_host {

namespace {

EVP_PKEY* Key(void* key) { return static_cast<EVP_PKEY*>(key); }

std::string OpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + " (" + text + ")";
}

int NoPassword(char*, int, int, void*) { return 0; }

// Tries each PEM reader on the text in turn.
EVP_PKEY* ReadAnyKey(const std::string& pem) {
  using Reader = EVP_PKEY* (*)(BIO*);
  const Reader readers[] = {
      [](BIO* bio) { return PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr); },
      [](BIO* bio) {
        RSA* rsa = PEM_read_bio_RSAPublicKey(bio, nullptr, nullptr, nullptr);
        if (rsa == nullptr) return static_cast<EVP_PKEY*>(nullptr);
        EVP_PKEY* key = EVP_PKEY_new();
        if (key != nullptr && EVP_PKEY_assign_RSA(key, rsa) == 1) return key;
        EVP_PKEY_free(key);
        RSA_free(rsa);
        return static_cast<EVP_PKEY*>(nullptr);
      },
      // No password callback: an encrypted private key is not read.
      [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, NoPassword, nullptr); },
  };
  for (Reader reader : readers) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return nullptr;
    EVP_PKEY* key = reader(bio);
    BIO_free(bio);
    if (key != nullptr) {
      ERR_clear_error();
      return key;
    }
  }
  return nullptr;
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    *error = path + " is a folder, not a file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  *text = contents.str();
  return true;
}

std::string KeyText(const std::string& pem) {
  std::string text;
  for (char c : pem) {
    if (c == '\r') continue;
    text += c == '\n' ? '|' : c;
  }
  while (!text.empty() && text.back() == '|') text.pop_back();
  return text;
}

bool ReadPrivateKeyText(const std::string& path, std::string* keyText, std::string* error) {
  std::string pem;
  if (!ReadTextFile(path, &pem, error)) return false;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio == nullptr ? nullptr : PEM_read_bio_PrivateKey(bio, nullptr, NoPassword, nullptr);
  BIO_free(bio);
  ERR_clear_error();
  if (key == nullptr) {
    if (pem.find("ENCRYPTED") != std::string::npos) {
      *error = path + " holds an encrypted private key; the plug-in reads only keys without a password";
    } else if (pem.find("PUBLIC KEY-----") != std::string::npos) {
      *error = path + " holds a public key; the plug-in needs the private key (\"BEGIN RSA PRIVATE KEY\" or "
                      "\"BEGIN PRIVATE KEY\")";
    } else {
      *error = path + " is not a PEM private key (no \"-----BEGIN RSA PRIVATE KEY-----\" or "
                      "\"-----BEGIN PRIVATE KEY-----\" block that reads)";
    }
    return false;
  }
  const bool rsa = EVP_PKEY_base_id(key) == EVP_PKEY_RSA;
  EVP_PKEY_free(key);
  if (!rsa) {
    *error = path + " holds a private key that is not an RSA key";
    return false;
  }
  *keyText = KeyText(pem);
  return true;
}

PresenceSealer::PresenceSealer() = default;

PresenceSealer::~PresenceSealer() {
  for (auto& [name, key] : keys_) EVP_PKEY_free(Key(key));
}

bool PresenceSealer::LoadKey(const std::string& name, const std::string& pemPath, std::string* error) {
  std::string pem;
  if (!ReadTextFile(pemPath, &pem, error)) return false;
  if (UseKey(name, pem, error)) return true;
  *error = pemPath + " holds " + *error;
  return false;
}

bool PresenceSealer::UseKey(const std::string& name, const std::string& pem, std::string* error) {
  EVP_PKEY* key = ReadAnyKey(pem);
  if (key == nullptr) {
    *error = OpenSslError("no PEM key that can be read");
    return false;
  }
  if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    *error = "a key that is not an RSA key";
    return false;
  }
  auto& slot = keys_[name];
  EVP_PKEY_free(Key(slot));
  slot = key;
  const std::string prefix = name + '\0';
  for (auto entry = sealed_.lower_bound(prefix); entry != sealed_.end() && entry->first.rfind(prefix, 0) == 0;) {
    contents_.erase(entry->second);
    entry = sealed_.erase(entry);
  }
  return true;
}

bool PresenceSealer::Seal(const std::string& name, const std::string& contents, std::string* presence,
                          std::string* error) {
  auto found = keys_.find(name);
  if (found == keys_.end()) {
    *error = name.empty() ? "no public key to seal presence with" : "no public key named \"" + name + "\"";
    return false;
  }
  EVP_PKEY* sealingKey = Key(found->second);
  const std::string index = name + '\0' + contents;
  auto known = sealed_.find(index);
  if (known != sealed_.end()) {
    *presence = known->second;
    return true;
  }
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(sealingKey, nullptr);
  size_t length = 0;
  std::vector<unsigned char> cipher;
  bool ok = context != nullptr && EVP_PKEY_encrypt_init(context) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(context, nullptr, &length, reinterpret_cast<const unsigned char*>(contents.data()),
                             contents.size()) == 1;
  if (ok) {
    cipher.resize(length);
    ok = EVP_PKEY_encrypt(context, cipher.data(), &length, reinterpret_cast<const unsigned char*>(contents.data()),
                          contents.size()) == 1;
  }
  EVP_PKEY_CTX_free(context);
  if (!ok) {
    *error = OpenSslError("cannot seal " + std::to_string(contents.size()) + " bytes in one RSA block of " +
                          std::to_string(EVP_PKEY_size(sealingKey)) + " bytes");
    return false;
  }
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), cipher.data(),
                                      static_cast<int>(length));
  encoded.resize(static_cast<size_t>(written));
  sealed_[index] = encoded;
  contents_[encoded] = Sealed{name, contents};
  *presence = encoded;
  return true;
}

const std::string* PresenceSealer::ContentsOf(const std::string& presence, std::string* keyName) const {
  auto found = contents_.find(presence);
  if (found == contents_.end()) return nullptr;
  if (keyName != nullptr) *keyName = found->second.keyName;
  return &found->second.contents;
}

}  // namespace vaq_host
