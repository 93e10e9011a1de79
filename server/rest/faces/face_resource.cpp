#include "rest/faces/face_resource.h"

#include <stdexcept>

#include "core/java_text.h"
#include "db/json_text.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

http::Response jsonText(const records::Json& json) {
  return textResult(db::writeJsonText(json, db::InvalidText::kReplace), "application/json");
}

records::Json floatArrays(const std::vector<std::vector<float>>& vectors) {
  records::Json arrays = records::Json::array();
  for (const auto& vector : vectors) {
    records::Json array = records::Json::array();
    for (float value : vector) array.push_back(core::floatAsShortestDouble(value));
    arrays.push_back(std::move(array));
  }
  return arrays;
}

}  // namespace

FaceIdWithEmbeddingsDto FaceIdWithEmbeddingsDto::fromFaceIdEntity(const db::FaceIdEntity& face) {
  return {face.getId().value_or(0), face.getName(), face.getEmbeddingsAsFloat(), face.isTemporary()};
}

std::string FaceIdWithEmbeddingsDto::toString() const {
  return core::RecordText("FaceIdWithEmbeddingsDto")
      .add("id", id)
      .add("name", name)
      .add("embeddings", embeddings)
      .add("temporary", temporary)
      .str();
}

records::Json toJson(const FaceIdWithEmbeddingsDto& face) {
  return {{"id", face.id},
          {"name", face.name},
          {"embeddings", floatArrays(face.embeddings)},
          {"temporary", face.temporary}};
}

FaceResource::FaceResource(db::FaceIdRepository& faces, db::TransactionManager& transactions,
                           live::GUIUpdateService& guiUpdates)
    : faces_(faces), transactions_(transactions), guiUpdates_(guiUpdates) {}

void FaceResource::registerRoutes(RestApi& api) {
  api.get("/faces/persistent", [this](const http::Request&) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& face : listFaces()) list.push_back(*face);
    return jsonResult(list);
  });
  api.get("/faces/embeddings", [this](const http::Request&) {
    records::Json list = records::Json::array();
    for (const auto& face : listFaceEmbeddings()) list.push_back(toJson(face));
    return jsonText(list);
  });
  api.get("/faces/{id}/img", [this](const http::Request& request) {
    const auto& bytes = getFace(pathInt(request, "id"));
    return textResult(std::string(bytes.begin(), bytes.end()), "image/jpeg");
  });
  api.get("/faces/{id}/embeddings", [this](const http::Request& request) {
    return jsonText(floatArrays(getFaceEmbeddings(pathInt(request, "id"))));
  });
  api.post("/faces/{id}", [this](const http::Request& request) {
    updateFaceIdName(pathInt(request, "id"), queryText(request, "newName"));
    return noContent();
  });
  api.del("/faces/{id}", [this](const http::Request& request) {
    deleteFace(pathInt(request, "id"));
    return noContent();
  });
  api.post("/faces/{id}/merge/{otherId}", [this](const http::Request& request) {
    mergeFaceIds(pathInt(request, "id"), pathInt(request, "otherId"));
    return noContent();
  });
}

std::vector<std::shared_ptr<db::FaceIdEntity>> FaceResource::listFaces() {
  return faces_.listNonTemporary();
}

std::vector<FaceIdWithEmbeddingsDto> FaceResource::listFaceEmbeddings() {
  return transactions_.inReadOnlyTransaction([&] {
    std::vector<FaceIdWithEmbeddingsDto> list;
    for (const auto& face : faces_.listAll()) list.push_back(FaceIdWithEmbeddingsDto::fromFaceIdEntity(*face));
    return list;
  });
}

db::Bytes FaceResource::getFace(std::int64_t id) {
  auto face = requireFace(id);
  const auto& images = face->getPreviewImages();
  if (images.empty()) throw NotFoundError("Face " + std::to_string(id) + " has no preview image");
  return images.begin()->getData();
}

std::vector<std::vector<float>> FaceResource::getFaceEmbeddings(std::int64_t id) {
  return transactions_.inReadOnlyTransaction([&] {
    auto face = faces_.findById(id);
    if (!face) {
      logger_.warn("Face with id %d not found", id);
      throw NotFoundError("Face with id " + std::to_string(id) + " not found");
    }
    return face->getEmbeddingsAsFloat();
  });
}

void FaceResource::updateFaceIdName(std::int64_t id, const std::optional<std::string>& newName) {
  logger_.info("Updating face with id %d to name %s", id, core::textOf(newName));
  if (newName) requireStorableText(*newName, "newName");
  transactions_.inTransaction([&] {
    auto face = requireFace(id);
    // The stored name is required; an absent one must not become "".
    if (!newName) throw BadRequestError("Query parameter newName is required");
    face->setName(*newName);
    faces_.persist(*face);
  });
  announce();
}

void FaceResource::deleteFace(std::int64_t id) {
  logger_.info("Deleting face with id %d", id);
  transactions_.inTransaction([&] { faces_.remove(*requireFace(id)); });
  announce();
}

void FaceResource::mergeFaceIds(std::int64_t id, std::int64_t otherId) {
  if (id == otherId) throw BadRequestError("Cannot merge a face into itself");
  transactions_.inTransaction([&] {
    logger_.info("Merging face with id %d into face with id %d", id, otherId);
    auto source = requireFace(id);
    auto target = requireFace(otherId);
    // Both are sets ordered by bytes: what the target already holds is not added twice.
    target->getEmbeddings().insert(source->getEmbeddings().begin(), source->getEmbeddings().end());
    target->getPreviewImages().insert(source->getPreviewImages().begin(), source->getPreviewImages().end());
    faces_.persist(*target);
    faces_.remove(*source);
  });
  announce();
}

std::shared_ptr<db::FaceIdEntity> FaceResource::requireFace(std::int64_t id) {
  auto face = faces_.findById(id);
  if (!face) throw NotFoundError("Face id not found!");
  return face;
}

void FaceResource::announce() {
  guiUpdates_.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::PERSONS_UPDATED));
}

}  // namespace tavo::rest
