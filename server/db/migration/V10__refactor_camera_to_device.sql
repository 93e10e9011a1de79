ALTER TABLE camera RENAME TO device;
ALTER TABLE device DROP COLUMN sourcecomponents;
ALTER TABLE device ADD COLUMN components JSON;
DROP TABLE camera_seq;
CREATE TABLE device_seq (next_val BIGINT NOT NULL, increment_by BIGINT NOT NULL);
INSERT INTO device_seq (next_val, increment_by) VALUES (10, 50);
