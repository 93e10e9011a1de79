ALTER TABLE project DROP COLUMN switcherip;
ALTER TABLE project ADD COLUMN switcherprops JSON;
