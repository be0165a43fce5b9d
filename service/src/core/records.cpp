/*
 * Generic per-workspace record tables described by a RecordSpec, where each field is either its
 * own column or a key in the JSON `data` column. create and update check each field, split the
 * results into column parameters and data entries, write them, read the row back through get and
 * run the spec's validate hook. register_routes mounts list, create, get, update and delete under
 * a base path. Every route checks the member's rank for the workspace, and the writes run in a
 * store transaction.
 */
#include "core/records.h"

#include <algorithm>
#include <charconv>

#include <boost/json/parse.hpp>
#include <memory>

#include "core/clock.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/services.h"

namespace ztv::core {
namespace {

// Booleans are stored as 0/1 integers; objects, arrays and any other type as JSON text.
const char* sql_type(FieldType t) {
  switch (t) {
    case FieldType::integer:
    case FieldType::boolean:
      return "BIGINT";
    case FieldType::number:
      return "DOUBLE PRECISION";
    default:
      return "TEXT";
  }
}

// Expects a value already passed through check, so the as_* accessors match the field's type.
store::Value to_value(const FieldSpec& f, const boost::json::value& v) {
  if (v.is_null()) return store::Value();
  switch (f.type) {
    case FieldType::integer:
      return store::Value(static_cast<long long>(v.as_int64()));
    case FieldType::boolean:
      return store::Value(v.as_bool());
    case FieldType::number:
      return store::Value(v.to_number<double>());
    case FieldType::text:
      return store::Value(std::string(v.as_string()));
    default:
      return store::Value(core::to_json(v));
  }
}

// Stored JSON text that fails to parse comes back as null instead of throwing.
boost::json::value from_value(const FieldSpec& f, const store::Value& v) {
  if (v.is_null()) return nullptr;
  switch (f.type) {
    case FieldType::integer:
      return v.as_integer();
    case FieldType::boolean:
      return v.as_integer() != 0;
    case FieldType::number:
      return v.as_real();
    case FieldType::text:
      return boost::json::string(v.as_text());
    default: {
      auto text = v.as_text();
      boost::system::error_code ec;
      auto parsed = boost::json::parse(text, ec);
      return ec ? boost::json::value(nullptr) : parsed;
    }
  }
}

}  // namespace

RecordSet::RecordSet(RecordSpec spec) : spec_(std::move(spec)) {}

// Table and field names are pasted into the SQL as they stand; the id column's type is the literal
// {{id}} text.
std::string RecordSet::create_table_sql() const {
  std::string sql = "CREATE TABLE " + spec_.table +
                    " (id {{id}}, workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE";
  for (const auto& f : spec_.fields) {
    if (f.column) sql += ", " + f.name + " " + sql_type(f.type);
  }
  sql += ", data TEXT NOT NULL DEFAULT '{}', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);";
  sql += " CREATE INDEX " + spec_.table + "_ws ON " + spec_.table + "(workspace_id, id);";
  return sql;
}

std::string RecordSet::select_sql() const {
  std::string cols = "id, workspace_id";
  for (const auto& f : spec_.fields) {
    if (f.column) cols += ", " + f.name;
  }
  return "SELECT " + cols + ", data, created_at, updated_at FROM " + spec_.table;
}

// Every field appears in the output: from its column, or from data, else its default, else null.
boost::json::object RecordSet::to_json(const store::Row& row) const {
  auto data = parse_object(row.text("data"));
  boost::json::object o;
  o["id"] = row.integer("id");
  o["workspace_id"] = row.integer("workspace_id");
  for (const auto& f : spec_.fields) {
    if (f.column) {
      o[f.name] = from_value(f, row.at(f.name));
    } else if (auto it = data.find(f.name); it != data.end()) {
      o[f.name] = it->value();
    } else {
      o[f.name] = f.default_value ? *f.default_value : boost::json::value(nullptr);
    }
  }
  o["created_at"] = row.text("created_at");
  o["updated_at"] = row.text("updated_at");
  return o;
}

// normalize runs only on non-null values, after the type check.
boost::json::value RecordSet::check(const FieldSpec& f, const boost::json::value& v) const {
  auto value = check_type(f, v);
  return f.normalize && !value.is_null() ? f.normalize(value) : value;
}

// Wrapping the value as a one-key object lets JsonBody's checks report errors under the field's
// name. Required text must be at least 1 character.
boost::json::value RecordSet::check_type(const FieldSpec& f, const boost::json::value& v) const {
  if (v.is_null()) {
    if (f.required) invalid(f.name, "is required.");
    return nullptr;
  }
  JsonBody one(boost::json::object{{f.name, v}});
  switch (f.type) {
    case FieldType::text: {
      auto s = one.text(f.name, {.max = f.max_length, .min = f.required ? 1u : 0u});
      if (!f.choices.empty() && std::find(f.choices.begin(), f.choices.end(), s) == f.choices.end()) {
        (void)one.choice(f.name, f.choices);
      }
      return boost::json::string(s);
    }
    case FieldType::integer:
      return one.integer(f.name);
    case FieldType::number:
      if (!v.is_number()) invalid(f.name, "must be a number.");
      return v.to_number<double>();
    case FieldType::boolean:
      return one.boolean(f.name);
    case FieldType::object:
      return one.object(f.name);
    case FieldType::array:
      return one.array(f.name, f.max_length);
  }
  return nullptr;
}

// Filters naming anything but a column field are ignored, so only spec names reach the SQL text;
// values are bound.
boost::json::array RecordSet::list(store::Db& db, std::int64_t workspace_id,
                                   const std::vector<std::pair<std::string, store::Value>>& filters,
                                   std::int64_t limit) const {
  std::string sql = select_sql() + " WHERE workspace_id = ?";
  store::Params params{workspace_id};
  for (const auto& [name, value] : filters) {
    bool known = std::any_of(spec_.fields.begin(), spec_.fields.end(),
                             [&](const FieldSpec& f) { return f.column && f.name == name; });
    if (!known) continue;
    sql += " AND " + name + " = ?";
    params.push_back(value);
  }
  // order_by comes from the spec and is pasted in as is.
  sql += " ORDER BY " + spec_.order_by + " LIMIT ?";
  params.emplace_back(static_cast<long long>(limit));
  boost::json::array out;
  for (const auto& row : db.query(sql, params)) out.push_back(to_json(row));
  return out;
}

std::optional<boost::json::object> RecordSet::get(store::Db& db, std::int64_t workspace_id, std::int64_t id) const {
  auto row = db.query_one(select_sql() + " WHERE workspace_id = ? AND id = ?", {workspace_id, id});
  if (!row) return std::nullopt;
  return to_json(*row);
}

// A read_only field ignores the body and takes its default. An absent or null value also takes the
// default, then goes through check, so a required field without a default fails. Column fields
// always join the INSERT, null ones as NULL; data fields only when non-null.
boost::json::object RecordSet::create(store::Db& db, std::int64_t workspace_id, const JsonBody& body,
                                      const std::string& now) const {
  std::string cols = "workspace_id", marks = "?";
  store::Params params{workspace_id};
  boost::json::object data;
  for (const auto& f : spec_.fields) {
    boost::json::value v = nullptr;
    if (!f.read_only) {
      auto it = body.raw().find(f.name);
      if (it != body.raw().end()) v = it->value();
    }
    if (v.is_null() && f.default_value) v = *f.default_value;
    v = check(f, v);
    if (f.column) {
      cols += ", " + f.name;
      marks += ", ?";
      params.push_back(to_value(f, v));
    } else if (!v.is_null()) {
      data[f.name] = v;
    }
  }
  cols += ", data, created_at, updated_at";
  marks += ", ?, ?, ?";
  params.emplace_back(core::to_json(data));
  params.emplace_back(now);
  params.emplace_back(now);
  auto id = db.insert("INSERT INTO " + spec_.table + " (" + cols + ") VALUES (" + marks + ")", params);
  // Reads the row back on the same db, so the validate hook sees the stored form.
  auto record = *get(db, workspace_id, id);
  if (spec_.validate) spec_.validate(db, workspace_id, record);
  return record;
}

// Only fields present in the body change. A data field sent as null is removed from data; for
// example, {"note": null} erases "note". A column field sent as null is set to NULL unless it is
// required.
std::optional<boost::json::object> RecordSet::update(store::Db& db, std::int64_t workspace_id, std::int64_t id,
                                                     const JsonBody& body, const std::string& now) const {
  auto current = db.query_one("SELECT data FROM " + spec_.table + " WHERE workspace_id = ? AND id = ?",
                              {workspace_id, id});
  // A row missing from this workspace gives nullopt, which the route answers with not found.
  if (!current) return std::nullopt;
  auto data = parse_object(current->text("data"));
  std::string sets;
  store::Params params;
  for (const auto& f : spec_.fields) {
    if (f.read_only) continue;
    auto it = body.raw().find(f.name);
    if (it == body.raw().end()) continue;
    auto v = check(f, it->value());
    if (f.column) {
      sets += f.name + " = ?, ";
      params.push_back(to_value(f, v));
    } else if (v.is_null()) {
      data.erase(f.name);
    } else {
      data[f.name] = v;
    }
  }
  sets += "data = ?, updated_at = ?";
  params.emplace_back(core::to_json(data));
  params.emplace_back(now);
  params.emplace_back(workspace_id);
  params.emplace_back(id);
  // updated_at is set even when the body named no known field.
  db.exec("UPDATE " + spec_.table + " SET " + sets + " WHERE workspace_id = ? AND id = ?", params);
  auto record = get(db, workspace_id, id);
  if (record && spec_.validate) spec_.validate(db, workspace_id, *record);
  return record;
}

// With an on_remove hook, existence is checked first so the hook runs only for a real row. false
// means nothing was deleted.
bool RecordSet::remove(store::Db& db, std::int64_t workspace_id, std::int64_t id) const {
  if (spec_.on_remove) {
    if (!db.query_one("SELECT id FROM " + spec_.table + " WHERE workspace_id = ? AND id = ?", {workspace_id, id}))
      return false;
    spec_.on_remove(db, workspace_id, id);
  }
  return db.exec("DELETE FROM " + spec_.table + " WHERE workspace_id = ? AND id = ?", {workspace_id, id}) > 0;
}

void RecordSet::register_routes(http::Router& router, const std::string& base) const {
  // The handlers share a copy, so they do not depend on this object living on.
  auto self = std::make_shared<RecordSet>(*this);
  const std::string missing = spec_.noun + " not found.";

  router.get(base, [self](Context& ctx) {
    auto m = require_workspace(ctx, ctx.id_param("workspaceId"), self->spec_.read_rank);
    std::vector<std::pair<std::string, store::Value>> filters;
    for (const auto& f : self->spec_.fields) {
      if (!f.column) continue;
      auto q = ctx.req.query_value(f.name);
      if (!q) continue;
      // Integer and boolean filters must parse as whole numbers in full; a boolean is filtered as,
      // for example, ?archived=1.
      if (f.type == FieldType::integer || f.type == FieldType::boolean) {
        long long n = 0;
        auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), n);
        if (ec != std::errc() || p != q->data() + q->size()) invalid(f.name, "must be a whole number.");
        filters.emplace_back(f.name, store::Value(n));
      } else {
        filters.emplace_back(f.name, store::Value(*q));
      }
    }
    // The default is 500; a value outside 1–1000, such as limit=0, is rejected.
    std::int64_t limit = 500;
    if (auto q = ctx.req.query_value("limit")) {
      auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), limit);
      if (ec != std::errc() || p != q->data() + q->size() || limit < 1 || limit > 1000)
        invalid("limit", "must be a number from 1 to 1000.");
    }
    return http::Response::json(self->list(ctx.svc.store, m.workspace_id, filters, limit));
  });

  router.post(base, [self](Context& ctx) {
    auto m = require_workspace(ctx, ctx.id_param("workspaceId"), self->spec_.write_rank);
    auto body = JsonBody::parse(ctx);
    auto record = ctx.svc.store.in_transaction([&](store::Transaction& tx) {
      // The quota check runs in the same transaction as the insert.
      if (!self->spec_.limit_key.empty()) ctx.svc.limits.check(tx, self->spec_.limit_key, m.workspace_id, m.user_id);
      return self->create(tx, m.workspace_id, body, ctx.svc.clock.now_text());
    });
    return http::Response::json(record, 201);
  });

  router.get(base + "/{id}", [self, missing](Context& ctx) {
    auto m = require_workspace(ctx, ctx.id_param("workspaceId"), self->spec_.read_rank);
    auto record = self->get(ctx.svc.store, m.workspace_id, ctx.id_param("id"));
    if (!record) not_found(missing);
    return http::Response::json(*record);
  });

  auto update = [self, missing](Context& ctx) {
    auto m = require_workspace(ctx, ctx.id_param("workspaceId"), self->spec_.write_rank);
    auto body = JsonBody::parse(ctx);
    auto id = ctx.id_param("id");
    auto record = ctx.svc.store.in_transaction(
        [&](store::Transaction& tx) { return self->update(tx, m.workspace_id, id, body, ctx.svc.clock.now_text()); });
    if (!record) not_found(missing);
    return http::Response::json(*record);
  };
  // PUT and PATCH share the same partial update: fields not sent stay unchanged.
  router.patch(base + "/{id}", update);
  router.put(base + "/{id}", update);

  router.del(base + "/{id}", [self, missing](Context& ctx) {
    auto m = require_workspace(ctx, ctx.id_param("workspaceId"), self->spec_.delete_rank);
    auto id = ctx.id_param("id");
    bool removed = ctx.svc.store.in_transaction(
        [&](store::Transaction& tx) { return self->remove(tx, m.workspace_id, id); });
    if (!removed) not_found(missing);
    return http::Response::no_content();
  });
}

}  // namespace ztv::core
