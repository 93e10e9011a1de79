#pragma once

#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "db/faces/face_id_entity.h"
#include "runtime/executor.h"
#include "runtime/future.h"
#include "tracking/embedding_services.h"

namespace tavo::tracking {

// One recorded face crop that could be embedded, with its vector.
struct ImageEmbeddingPair {
  cv::Mat image;
  std::vector<float> embedding;
};

// The last step of learning a target's face: each recorded crop is embedded (a crop without an embedding is
// dropped), their mean picks the nearest stored face identity or a new one, which is made permanent and gains every
// vector with its crop as a JPEG preview. The look-up and the writes are one read-write transaction. Runs on a
// worker of the general pool; `abandoned` is asked before the transaction commits, so a caller that gave up
// stores nothing. Throws std::runtime_error "No valid face embeddings could be extracted" when no crop embeds.
std::shared_ptr<db::FaceIdEntity> learnFaceIdentity(FaceRecognitionService& faces, const std::vector<cv::Mat>& images,
                                                    const std::function<bool()>& abandoned);

class PersonTracker;

// Learns the target's face of `tracker`: its next updates record five crops (PersonTracker::
// recordTargetPersonFaces, whose errors the result carries), then on `executor` they are embedded and stored as
// one permanent face identity (learnFaceIdentity), which the result delivers. Cancelling the result stops the
// recording and keeps a storing that has not committed from doing so. `executor` must outlive the result.
runtime::Future<std::shared_ptr<db::FaceIdEntity>> learnNewTargetPerson(PersonTracker& tracker,
                                                                        runtime::Executor& executor);

// The error of a learning whose caller gave up while it was storing.
class FaceLearningAbandonedError : public std::runtime_error {
 public:
  FaceLearningAbandonedError() : std::runtime_error("Face learning abandoned") {}
};

}  // namespace tavo::tracking
