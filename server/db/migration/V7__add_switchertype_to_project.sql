ALTER TABLE project ADD COLUMN switchertype VARCHAR(255);
