// Initial migration
// Sequences are one-row tables: next_val is the lowest id of the next block, increment_by its size.
CREATE TABLE face_ids_seq (next_val BIGINT NOT NULL, increment_by BIGINT NOT NULL);
INSERT INTO face_ids_seq (next_val, increment_by) VALUES (1, 50);

CREATE TABLE face_embeddings (
  face_id BIGINT NOT NULL,
  data BLOB NOT NULL,
  CONSTRAINT fk_face_embeddings_on_face FOREIGN KEY (face_id) REFERENCES face_ids (id)
);

CREATE TABLE face_ids (
  id BIGINT NOT NULL,
  name VARCHAR(255) NOT NULL,
  temporary BOOLEAN NOT NULL,
  CONSTRAINT pk_face_ids PRIMARY KEY (id)
);

CREATE TABLE face_images (
  face_id BIGINT NOT NULL,
  data BLOB NOT NULL,
  CONSTRAINT fk_face_images_on_face FOREIGN KEY (face_id) REFERENCES face_ids (id)
);

CREATE INDEX idx_face_embeddings_on_face_id ON face_embeddings (face_id);
