#include "storage/credential_store.h"

#include <glib.h>
#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/handles.h"
#include "common/text.h"
#include "storage/key_cache.h"
#include "storage/secret_call_loop.h"

namespace tessivo {
namespace {

constexpr const char* kService = "com.corvane.tessivo";

// Items are found by their service and account alone, so that items written by other tools
// (secret-tool, earlier versions) are found and replaced too.
const SecretSchema kApiKeySchema = {
    "com.corvane.tessivo.ApiKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct HashTableDeleter {
  void operator()(GHashTable* table) const {
    if (table) g_hash_table_unref(table);
  }
};
struct SecretValueDeleter {
  void operator()(SecretValue* value) const {
    if (value) secret_value_unref(value);
  }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// The table borrows its strings: `entry` must outlive it.
Attributes attributes_of(const KeyEntry& entry) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  return table;
}

bool allowed_in_id(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Opens a connection of our own to the Secret Service on the loop's private context. A fresh
// object per operation keeps its D-Bus signal handling on a context that is being turned,
// which the process-wide shared service object would not.
Result<GObjectPtr<SecretService>> open_service(SecretCallLoop& loop) {
  auto opened = loop.run([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, cancellable, done, data);
  });
  if (!opened) return std::move(opened).take_error();
  GError* raw = nullptr;
  GObjectPtr<SecretService> service(secret_service_open_finish(opened.value().get(), &raw));
  GErrorPtr error = adopt(raw);
  if (!service) return make_error(secret_error_text(error.get()));
  return service;
}

using Items = std::vector<GObjectPtr<SecretItem>>;

// Every item of the account in any collection, unlocked so that its secret can be replaced.
Result<Items> find_items(SecretCallLoop& loop, SecretService* service, GHashTable* attributes) {
  auto searched = loop.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_search(service, &kApiKeySchema, attributes,
                          SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancellable, done, data);
  });
  if (!searched) return std::move(searched).take_error();
  GError* raw = nullptr;
  GList* found = secret_service_search_finish(service, searched.value().get(), &raw);
  GErrorPtr error = adopt(raw);
  if (error) return make_error(secret_error_text(error.get()));
  Items items;
  for (GList* node = found; node != nullptr; node = node->next) items.emplace_back(SECRET_ITEM(node->data));
  g_list_free(found);
  return items;
}

Status create_item(SecretCallLoop& loop, SecretService* service, GHashTable* attributes, const KeyEntry& entry,
                   SecretValue* value) {
  const std::string label = "Tessivo API Key (" + entry.account.substr(std::strlen("api-key-")) + ")";
  auto stored = loop.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_store(service, &kApiKeySchema, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                         cancellable, done, data);
  });
  if (!stored) return std::move(stored).take_error();
  GError* raw = nullptr;
  const bool ok = secret_service_store_finish(service, stored.value().get(), &raw);
  GErrorPtr error = adopt(raw);
  if (!ok) return make_error(secret_error_text(error.get()));
  return {};
}

// Gives the first item the new secret and removes any duplicates, so that one item remains.
Status replace_secret(SecretCallLoop& loop, const Items& items, SecretValue* value) {
  auto updated = loop.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_item_set_secret(items.front().get(), value, cancellable, done, data);
  });
  if (!updated) return std::move(updated).take_error();
  GError* raw = nullptr;
  if (!secret_item_set_secret_finish(items.front().get(), updated.value().get(), &raw)) {
    GErrorPtr error = adopt(raw);
    return make_error(secret_error_text(error.get()));
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    SecretItem* duplicate = items[i].get();
    auto deleted = loop.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_item_delete(duplicate, cancellable, done, data);
    });
    if (!deleted) return std::move(deleted).take_error();
    if (!secret_item_delete_finish(duplicate, deleted.value().get(), &raw)) {
      GErrorPtr error = adopt(raw);
      return make_error(secret_error_text(error.get()));
    }
  }
  return {};
}

}  // namespace

Result<KeyEntry> key_entry(std::string_view provider_id) {
  const std::string id = trim_unicode(provider_id);
  if (id.empty()) return make_error("供应商配置无效。");
  for (const char c : id) {
    if (!allowed_in_id(c)) return make_error("供应商配置无效。");
  }
  return KeyEntry{"api-key-" + id};
}

Status save_api_key(std::string_view provider_id, std::string_view api_key,
                    std::chrono::milliseconds timeout) {
  const SecretString key(trim_unicode(api_key));
  if (key.empty()) return make_error("API Key 不能为空。");

  auto entry = key_entry(provider_id);
  if (!entry) return std::move(entry).take_error();

  const auto failed = [](const std::string& reason) {
    return make_error("保存 API Key 失败：" + reason);
  };

  // The key kept for rewrites is dropped before the store changes and again after it, so that
  // neither a read under way now nor one made during the write can keep the old key.
  struct ForgetKeptKey {
    const std::string& account;
    ~ForgetKeptKey() { api_key_cache().forget(account); }
  } forget_kept_key{entry.value().account};
  api_key_cache().forget(entry.value().account);

  SecretCallLoop loop(timeout);
  auto service = open_service(loop);
  if (!service) return failed(service.error());
  SecretService* svc = service.value().get();
  const Attributes attributes = attributes_of(entry.value());

  // libsecret copies the key into its own memory, which it wipes when the value is released.
  SecretValuePtr value(secret_value_new(key.view().data(), static_cast<gssize>(key.view().size()), "text/plain"));

  // An item for this account may exist already, written by us or by another tool with other
  // attributes beside service and account. Creating a second one would leave two keys for one
  // provider and make every later read pick either, so the existing item is updated instead.
  auto items = find_items(loop, svc, attributes.get());
  if (!items) return failed(items.error());
  const Status stored = items.value().empty()
                            ? create_item(loop, svc, attributes.get(), entry.value(), value.get())
                            : replace_secret(loop, items.value(), value.get());
  if (!stored) return failed(stored.error());
  return {};
}

Result<bool> api_key_saved(std::string_view provider_id, std::chrono::milliseconds timeout) {
  auto entry = key_entry(provider_id);
  if (!entry) return std::move(entry).take_error();
  // Any read failure, the time-out included, means "not saved"; the key itself is dropped (and
  // wiped) at once.
  return read_api_key(entry.value(), timeout).ok();
}

Result<SecretString> read_api_key(const KeyEntry& entry, std::chrono::milliseconds timeout) {
  SecretCallLoop loop(timeout);
  auto service = open_service(loop);
  if (!service) return std::move(service).take_error();

  const Attributes attributes = attributes_of(entry);
  SecretService* svc = service.value().get();
  auto looked_up = loop.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_lookup(svc, &kApiKeySchema, attributes.get(), cancellable, done, data);
  });
  if (!looked_up) return std::move(looked_up).take_error();
  GError* raw = nullptr;
  SecretValuePtr value(secret_service_lookup_finish(svc, looked_up.value().get(), &raw));
  GErrorPtr error = adopt(raw);
  if (error) return make_error(secret_error_text(error.get()));
  if (!value) return make_error("No API key is stored for " + entry.account);

  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!g_utf8_validate_len(bytes, length, nullptr)) {
    return make_error("The stored API key for " + entry.account + " is not valid UTF-8");
  }
  return SecretString(std::string(bytes, length));
}

}  // namespace tessivo
