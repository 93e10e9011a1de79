#include "tracking/facerecognition/target_face_learning.h"

#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "core/vector_calculations.h"
#include "db/face_id_repository.h"
#include "tracking/person_tracker.h"

namespace tavo::tracking {
namespace {

db::FaceImage jpegPreview(const cv::Mat& image) {
  std::vector<std::uint8_t> bytes;
  if (!cv::imencode(".jpg", image, bytes)) throw std::runtime_error("Could not encode a face preview");
  return db::FaceImage(std::move(bytes));
}

}  // namespace

std::shared_ptr<db::FaceIdEntity> learnFaceIdentity(FaceRecognitionService& faces, const std::vector<cv::Mat>& images,
                                                    const std::function<bool()>& abandoned) {
  std::vector<ImageEmbeddingPair> pairs;
  for (const cv::Mat& image : images) {
    if (auto embedding = faces.embed(image)) pairs.push_back({image, embedding->vector()});
  }
  if (pairs.empty()) throw std::runtime_error("No valid face embeddings could be extracted");

  std::vector<std::vector<float>> vectors;
  std::vector<db::FaceImage> previews;
  for (const ImageEmbeddingPair& pair : pairs) {
    vectors.push_back(pair.embedding);
    previews.push_back(jpegPreview(pair.image));
  }
  const std::vector<float> mean = core::VectorCalculations::computeMeanVector(vectors);

  db::FaceIdRepository& repository = faces.getFaceIdRepository();
  return repository.transactions().inTransaction([&] {
    std::shared_ptr<db::FaceIdEntity> entity = repository.findClosest(mean, true);
    entity->setTemporary(false);
    for (std::size_t i = 0; i < pairs.size(); ++i) entity->addEmbeddingAndPreviewImage(vectors[i], previews[i]);
    if (abandoned()) throw FaceLearningAbandonedError();
    repository.persist(*entity);
    return entity;
  });
}

runtime::Future<std::shared_ptr<db::FaceIdEntity>> learnNewTargetPerson(PersonTracker& tracker,
                                                                        runtime::Executor& executor) {
  runtime::Future<std::vector<cv::Mat>> recorded = tracker.recordTargetPersonFaces();
  runtime::Promise<std::shared_ptr<db::FaceIdEntity>> learned;
  learned.onCancel([recorded] { recorded.cancel(); });
  // The embeddings may wait for the model and the store for the writer: off the tracker's update thread.
  FaceRecognitionService& faces = tracker.faceRecognitionService();
  recorded.via(executor).onComplete([learned, &faces](const runtime::Future<std::vector<cv::Mat>>& done) {
    if (learned.isDone()) return;
    if (done.hasError()) {
      learned.setError(done.error());
      return;
    }
    try {
      learned.setValue(learnFaceIdentity(faces, done.get(), [learned] { return learned.isCancelled(); }));
    } catch (...) {
      learned.setError(std::current_exception());
    }
  });
  return learned.future();
}

}  // namespace tavo::tracking
