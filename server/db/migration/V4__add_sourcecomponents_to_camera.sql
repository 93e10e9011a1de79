ALTER TABLE camera ADD COLUMN sourcecomponents JSON;
