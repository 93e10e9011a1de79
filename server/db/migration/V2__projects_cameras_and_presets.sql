CREATE TABLE camera_seq (next_val BIGINT NOT NULL, increment_by BIGINT NOT NULL);
INSERT INTO camera_seq (next_val, increment_by) VALUES (1, 50);
CREATE TABLE preset_seq (next_val BIGINT NOT NULL, increment_by BIGINT NOT NULL);
INSERT INTO preset_seq (next_val, increment_by) VALUES (1, 50);
CREATE TABLE project_seq (next_val BIGINT NOT NULL, increment_by BIGINT NOT NULL);
INSERT INTO project_seq (next_val, increment_by) VALUES (1, 50);

CREATE TABLE camera (
  id BIGINT NOT NULL,
  name VARCHAR(255) NOT NULL,
  created TIMESTAMP NOT NULL,
  updated TIMESTAMP NOT NULL,
  project_id BIGINT NOT NULL,
  CONSTRAINT pk_camera PRIMARY KEY (id),
  CONSTRAINT FK_CAMERA_ON_PROJECT FOREIGN KEY (project_id) REFERENCES project (id)
);

CREATE TABLE preset (
  id BIGINT NOT NULL,
  name VARCHAR(255) NOT NULL,
  created TIMESTAMP NOT NULL,
  updated TIMESTAMP NOT NULL,
  commands JSON NOT NULL,
  project_id BIGINT NOT NULL,
  preview BLOB NOT NULL,
  CONSTRAINT pk_preset PRIMARY KEY (id),
  CONSTRAINT FK_PRESET_ON_PROJECT FOREIGN KEY (project_id) REFERENCES project (id)
);

CREATE TABLE project (
  id BIGINT NOT NULL,
  name VARCHAR(255) NOT NULL,
  created TIMESTAMP NOT NULL,
  updated TIMESTAMP NOT NULL,
  CONSTRAINT pk_project PRIMARY KEY (id)
);
