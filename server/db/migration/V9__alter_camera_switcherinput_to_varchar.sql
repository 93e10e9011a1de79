// The engine cannot change a column's type in place: rebuild the table with the same columns, order and
// constraint names, converting stored numbers to their decimal text.
CREATE TABLE camera_rebuilt (
  id BIGINT NOT NULL,
  name VARCHAR(255) NOT NULL,
  created TIMESTAMP NOT NULL,
  updated TIMESTAMP NOT NULL,
  project_id BIGINT NOT NULL,
  sourcecomponents JSON,
  switcherinput VARCHAR(255),
  CONSTRAINT pk_camera PRIMARY KEY (id),
  CONSTRAINT FK_CAMERA_ON_PROJECT FOREIGN KEY (project_id) REFERENCES project (id)
);
INSERT INTO camera_rebuilt (id, name, created, updated, project_id, sourcecomponents, switcherinput)
  SELECT id, name, created, updated, project_id, sourcecomponents, CAST(switcherinput AS VARCHAR(255)) FROM camera;
DROP TABLE camera;
ALTER TABLE camera_rebuilt RENAME TO camera;
