// RecordSet: list/get/create/update/delete of a simple per-workspace record, with the workspace
// guard, role checks, field validation, an optional plan limit and a JSON column for the fields
// nobody queries. Most families are such records plus a few handlers of their own.
//
//   static const RecordSpec kCampaigns{
//       .table = "campaigns",
//       .fields = {{.name = "name", .required = true, .max_length = 120},
//                  {.name = "brand_id", .type = FieldType::integer, .column = true},
//                  {.name = "color", .choices = {"red", "blue"}, .default_value = "blue"}},
//       .write_rank = Rank::publisher};
//   RecordSet campaigns(kCampaigns);
//   migrations: {1, campaigns.create_table_sql()}
//   campaigns.register_routes(router, "/api/workspaces/{workspaceId}/campaigns");
//
// Table layout: id, workspace_id, one column per `column` field, data (JSON), created_at,
// updated_at. Column fields are filterable with the query (`?brand_id=3`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/auth.h"
#include "core/json_body.h"
#include "http/router.h"
#include "store/store.h"

namespace ztv::core {

enum class FieldType { text, integer, number, boolean, object, array };

struct FieldSpec {
  std::string name;
  FieldType type = FieldType::text;
  bool required = false;  // on create
  bool column = false;    // its own column (queried, filtered); otherwise kept in `data`
  std::size_t max_length = 2000;           // text; also the item cap of arrays
  std::vector<std::string> choices;        // text: allowed values
  std::optional<boost::json::value> default_value;
  bool read_only = false;                  // set by the service, never by a request
  // Turns a checked value into its stored form (tags spelt one way, …); may throw 422.
  std::function<boost::json::value(const boost::json::value&)> normalize;
};

struct RecordSpec {
  std::string table;
  std::vector<FieldSpec> fields;
  int read_rank = Rank::viewer;
  int write_rank = Rank::contributor;
  int delete_rank = Rank::publisher;
  std::string order_by = "id DESC";
  std::string limit_key;  // plan limit checked on create ("" for none)
  std::string noun = "Record";  // for "Record not found."
  // Checks a record as it is about to be stored (after create or update, same transaction; a
  // throw undoes it): ids that must name things of the workspace, and the like.
  std::function<void(store::Db&, std::int64_t workspace_id, const boost::json::object& record)> validate;
  // Runs in the delete's transaction before the row goes (unlinking what pointed at it).
  std::function<void(store::Db&, std::int64_t workspace_id, std::int64_t id)> on_remove;
};

class RecordSet {
 public:
  explicit RecordSet(RecordSpec spec);

  [[nodiscard]] const RecordSpec& spec() const { return spec_; }
  [[nodiscard]] std::string create_table_sql() const;

  // Data access without HTTP (for handlers with behaviour of their own).
  [[nodiscard]] boost::json::array list(store::Db& db, std::int64_t workspace_id,
                                        const std::vector<std::pair<std::string, store::Value>>& filters = {},
                                        std::int64_t limit = 500) const;
  [[nodiscard]] std::optional<boost::json::object> get(store::Db& db, std::int64_t workspace_id, std::int64_t id) const;
  // Validates and stores; throws ApiError 422 for bad fields.
  [[nodiscard]] boost::json::object create(store::Db& db, std::int64_t workspace_id, const JsonBody& body,
                                           const std::string& now) const;
  // Partial update of the fields present; nullopt when there is no such record.
  [[nodiscard]] std::optional<boost::json::object> update(store::Db& db, std::int64_t workspace_id, std::int64_t id,
                                                          const JsonBody& body, const std::string& now) const;
  bool remove(store::Db& db, std::int64_t workspace_id, std::int64_t id) const;

  // GET/POST base, GET/PATCH/PUT/DELETE base/{id}. `base` must contain {workspaceId}.
  void register_routes(http::Router& router, const std::string& base) const;

 private:
  [[nodiscard]] boost::json::object to_json(const store::Row& row) const;
  [[nodiscard]] boost::json::value check(const FieldSpec& f, const boost::json::value& v) const;
  [[nodiscard]] boost::json::value check_type(const FieldSpec& f, const boost::json::value& v) const;
  [[nodiscard]] std::string select_sql() const;

  RecordSpec spec_;
};

}  // namespace ztv::core
